#pragma once

#include <QByteArray>
#include <QIODevice>

// The ICC profile a file carries, raw, for the files Qt's readers decode: JPEG (APP2 segments),
// PNG (iCCP), WebP (ICCP) and TIFF (its profile tag). Empty for other formats and for files
// without one. Reads `file` from its start and leaves its position where it was.
namespace EmbeddedProfile {
QByteArray of(QIODevice& file);
}
