#include "app/ReleaseDesktopEntry.h"
#include "imageio/ImageLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using ReleaseDesktopEntry::Outcome;

namespace {

const QString entryName = QStringLiteral("com.vandelorn.Tolvane.desktop");
const QString iconPath = QStringLiteral("hicolor/scalable/apps/com.vandelorn.Tolvane.svg");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An unpacked release as the archive lays it out, with the shipped desktop entry.
void makeRelease(const QString& folder, const QByteArray& icon = "<svg/>")
{
    writeFile(folder + "/share/tolvane/release-manifest.txt", "bin\nbin/tolvane\n");
    writeFile(folder + "/bin/tolvane", "#!/bin/sh\n");
    QFile::setPermissions(folder + "/bin/tolvane", QFile::ReadOwner | QFile::ExeOwner);
    writeFile(folder + "/share/applications/" + entryName,
              readFile(TOLVANE_SOURCE_DIR "/resources/" + entryName));
    writeFile(folder + "/share/icons/" + iconPath, icon);
}

// The entry as GLib reads it (file managers' "Open With" and most menus); null when GLib
// refuses it, as it does when TryExec or the program its Exec line names is no program.
std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> loadEntry(const QString& path)
{
    return {g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()),
            &g_object_unref};
}

// The Exec line split into arguments as the desktop runs it, before field codes are expanded.
std::vector<std::string> execArguments(GDesktopAppInfo* info)
{
    int count = 0;
    char** arguments = nullptr;
    std::vector<std::string> split;
    if (g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &count, &arguments,
                           nullptr))
        split.assign(arguments, arguments + count);
    g_strfreev(arguments);
    return split;
}

std::vector<std::string> programWithFiles(const QString& folder)
{
    return {(folder + "/bin/tolvane").toStdString(), "%F"};
}

// desktop-file-validate's verdict on an entry: empty when it passes.
std::string validationErrors(const QString& path)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        return "desktop-file-validate (desktop-file-utils) is missing";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {path});
    if (!validate.waitForFinished(30000))
        return "desktop-file-validate did not finish";
    return validate.exitCode() == 0 ? std::string() : validate.readAll().toStdString();
}

class ReleaseDesktopEntryTest : public ::testing::Test {
protected:
    QString entry() const { return m_data.filePath("applications/" + entryName); }
    QString icon() const { return m_data.filePath("icons/" + iconPath); }

    QTemporaryDir m_root;
    QTemporaryDir m_data;
};

} // namespace

TEST_F(ReleaseDesktopEntryTest, AReleaseFolderIsOfferedForEveryInputType)
{
    const QString folder = m_root.filePath("opt/tolvane");
    makeRelease(folder);
    ASSERT_EQ(ReleaseDesktopEntry::refresh(folder, m_data.path()), Outcome::written);

    const auto info = loadEntry(entry());
    ASSERT_TRUE(info);
    EXPECT_EQ(execArguments(info.get()), programWithFiles(folder));
    EXPECT_EQ(readFile(icon()), "<svg/>");

    // Each extension the program opens, by the content type the desktop gives its files.
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info.get()));
    ASSERT_NE(types, nullptr);
    for (const QString& extension : ImageLoader::supportedExtensions()) {
        gboolean uncertain = false;
        char* type = g_content_type_guess(("picture." + extension).toUtf8().constData(), nullptr, 0,
                                          &uncertain);
        bool listed = false;
        for (const char* const* t = types; *t; ++t)
            listed = listed || g_content_type_is_a(type, *t);
        EXPECT_TRUE(listed) << extension.toStdString() << " is " << type;
        g_free(type);
    }
    EXPECT_EQ(validationErrors(entry()), "");
}

TEST_F(ReleaseDesktopEntryTest, AMovedOrUpdatedFolderIsWhatTheMenuStarts)
{
    const QString before = m_root.filePath("opt/tolvane");
    makeRelease(before);
    ASSERT_EQ(ReleaseDesktopEntry::refresh(before, m_data.path()), Outcome::written);
    EXPECT_EQ(ReleaseDesktopEntry::refresh(before, m_data.path()), Outcome::unchanged);

    const QString after = m_root.filePath("Applications/tolvane");
    QDir().mkpath(m_root.filePath("Applications"));
    ASSERT_TRUE(QDir().rename(before, after));
    writeFile(after + "/share/icons/" + iconPath, "<svg version='2'/>");
    ASSERT_EQ(ReleaseDesktopEntry::refresh(after, m_data.path()), Outcome::written);

    const auto info = loadEntry(entry());
    ASSERT_TRUE(info);
    EXPECT_EQ(execArguments(info.get()), programWithFiles(after));
    EXPECT_EQ(readFile(icon()), "<svg version='2'/>");
}

TEST_F(ReleaseDesktopEntryTest, OnlyAReleaseFolderWritesAnEntry)
{
    // The build tree and a system prefix hold the program but no release manifest.
    const QString prefix = m_root.filePath("usr");
    makeRelease(prefix);
    QFile::remove(prefix + "/share/tolvane/release-manifest.txt");
    EXPECT_EQ(ReleaseDesktopEntry::refresh(prefix, m_data.path()), Outcome::notARelease);
    EXPECT_EQ(
        ReleaseDesktopEntry::refresh(QCoreApplication::applicationDirPath() + "/..", m_data.path()),
        Outcome::notARelease);
    EXPECT_TRUE(QDir(m_data.path()).isEmpty());
}

TEST_F(ReleaseDesktopEntryTest, EveryFolderNameReachesTheProgram)
{
    for (const QString name : {"my apps", "quote\"d", "dollar$HOME", "back`tick`", "back\\slash",
                               "semi;colon", "it's", "Bilder äöü", "100% done"}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = m_root.filePath(name + "/tolvane");
        makeRelease(folder);
        ASSERT_EQ(ReleaseDesktopEntry::refresh(folder, m_data.path()), Outcome::written);
        EXPECT_EQ(validationErrors(entry()), "");
        // GLib checks the program before it expands "%%", so it refuses any "%" in the path.
        if (name.contains('%'))
            continue;
        const auto info = loadEntry(entry());
        ASSERT_TRUE(info);
        EXPECT_EQ(execArguments(info.get()), programWithFiles(folder));
    }

    // No entry can hold a line break, so a folder named with one writes none.
    QFile::remove(entry());
    const QString folder = m_root.filePath("line\nbreak/tolvane");
    makeRelease(folder);
    EXPECT_EQ(ReleaseDesktopEntry::refresh(folder, m_data.path()), Outcome::failed);
    EXPECT_FALSE(QFile::exists(entry()));
}
