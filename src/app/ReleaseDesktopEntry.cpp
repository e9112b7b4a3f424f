#include "ReleaseDesktopEntry.h"

#include "updates/ReleaseManifest.h"
#include "updates/UpdateInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <optional>

Q_LOGGING_CATEGORY(desktopEntryLog, "tolvane.desktopentry")

namespace ReleaseDesktopEntry {

namespace {

// Entries and icons are a few kilobytes; anything far larger is not one of them.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

QString appId()
{
    return QString::fromLatin1(applicationId);
}

std::optional<QByteArray> readSmall(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    return file.readAll();
}

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A string value: its backslashes doubled.
QString stringValue(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"));
}

// The Exec line's program argument for `path`, quoted and escaped as desktop entries require.
QString execArgument(const QString& path)
{
    // Inside the quotes ", `, $ and \ take a backslash and % is doubled; the value is then a
    // string, whose own escaping doubles every backslash again.
    QString quoted = QStringLiteral("\"");
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return stringValue(quoted + u'"');
}

// The shipped entry with Exec and TryExec naming `program`; the rest of Exec (its field codes)
// stays as shipped.
QByteArray entryFor(const QByteArray& shipped, const QString& program)
{
    QByteArrayList lines;
    bool mainGroup = false;
    for (const QByteArray& line : shipped.split('\n')) {
        if (line.startsWith('['))
            mainGroup = line.trimmed() == "[Desktop Entry]";
        if (mainGroup && line.startsWith("TryExec"))
            continue;
        if (mainGroup && line.startsWith("Exec=")) {
            const qsizetype space = line.indexOf(' ');
            const QByteArray codes = space < 0 ? QByteArray() : line.mid(space);
            lines << "Exec=" + execArgument(program).toUtf8() + codes;
            lines << "TryExec=" + stringValue(program).toUtf8();
            continue;
        }
        lines << line;
    }
    return lines.join('\n');
}

enum class Write { unchanged, written, failed };

Write writeIfChanged(const QString& path, const QByteArray& bytes)
{
    if (readSmall(path) == bytes)
        return Write::unchanged;
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return Write::written;
    qCWarning(desktopEntryLog) << "cannot write" << path << file.errorString();
    return Write::failed;
}

// The icons named by the application ID, by their paths below share/icons.
QStringList shippedIcons(const QString& iconsFolder)
{
    QStringList icons;
    QDirIterator found(iconsFolder + QStringLiteral("/hicolor"), {appId() + QStringLiteral(".*")},
                       QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (found.hasNext())
        icons << found.next().mid(iconsFolder.size() + 1);
    return icons;
}

} // namespace

Outcome refresh(const QString& releaseFolder, const QString& dataHome)
{
    const QString folder = QDir::cleanPath(releaseFolder);
    if (!QFileInfo(folder + u'/' + QString::fromLatin1(ReleaseManifest::relativePath)).isFile())
        return Outcome::notARelease;
    const QString program = folder + QStringLiteral("/bin/tolvane");
    const std::optional<QByteArray> shipped = readSmall(
        folder + QStringLiteral("/share/applications/") + appId() + QStringLiteral(".desktop"));
    // A name that did not decode from UTF-8 does not name the program, and no entry can hold
    // a control character.
    if (!shipped || !QFileInfo(program).isExecutable() || hasControlCharacter(program))
        return Outcome::failed;

    QList<Write> writes;
    const QString icons = folder + QStringLiteral("/share/icons");
    for (const QString& icon : shippedIcons(icons)) {
        const std::optional<QByteArray> bytes = readSmall(icons + u'/' + icon);
        writes << (bytes ? writeIfChanged(dataHome + QStringLiteral("/icons/") + icon, *bytes)
                         : Write::failed);
    }
    // The entry last: it names the icon, which is in place by then.
    writes << writeIfChanged(dataHome + QStringLiteral("/applications/") + appId() +
                                 QStringLiteral(".desktop"),
                             entryFor(*shipped, program));
    if (writes.contains(Write::failed))
        return Outcome::failed;
    return writes.contains(Write::written) ? Outcome::written : Outcome::unchanged;
}

void refreshForThisProgram()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return;
    const QString folder = UpdateInstaller::runningInstallFolder();
    if (refresh(folder, dataHome) == Outcome::failed)
        qCWarning(desktopEntryLog) << "the menu entry of" << folder << "was not refreshed";
}

} // namespace ReleaseDesktopEntry
