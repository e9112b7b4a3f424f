#pragma once

#include <QSet>
#include <QString>
#include <optional>

// The list of every path a release archive installs, relative to the release folder, one per
// line (folders, files and links alike, the list itself included). tools/package writes it; a
// folder is Tolvane's alone exactly when it holds the list and nothing the list lacks.
namespace ReleaseManifest {
inline constexpr auto relativePath = "share/tolvane/release-manifest.txt";

// The paths listed in the manifest of the folder open at `folder`, read through that descriptor,
// never through a link or into another mount; none when it has no readable one.
std::optional<QSet<QString>> read(int folder);
std::optional<QSet<QString>> read(const QString& folder);

// What keeps a folder's manifest from vouching for all it holds.
struct Mismatch {
    enum class Kind {
        none,
        unlisted,   // an entry the manifest lacks
        unreadable, // a folder whose entries cannot all be seen
        mount       // another file system, or a bind mount, inside the folder
    };
    Kind kind = Kind::none;
    QString path; // relative to the folder; empty for the folder itself
};
// The first mismatch found in the folder open at `folder`, at any depth. Links are listed,
// never followed; nothing below a mismatch is looked at.
Mismatch firstMismatch(int folder, const QSet<QString>& listed);
// Whether `folder` holds its manifest and no mismatch.
bool holdsOnlyListed(const QString& folder);
// Whether it also holds everything its manifest lists.
bool isComplete(const QString& folder);
} // namespace ReleaseManifest
