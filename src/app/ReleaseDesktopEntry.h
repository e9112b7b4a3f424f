#pragma once

#include <QString>

// The menu entry of an unpacked release. A release folder holds a desktop entry and icons that no
// desktop reads there; started from its folder, Tolvane copies them into the user's data folder,
// with Exec naming the folder's own program, so that it shows in the menu and in the file
// manager's "Open With" of every image type it opens. Each start refreshes them, so an updated or
// moved folder is what the menu starts. The build tree and system prefixes have no release
// manifest and are left to their installers.
namespace ReleaseDesktopEntry {

inline constexpr auto applicationId = "com.vandelorn.Tolvane";

// What refresh() did.
enum class Outcome { notARelease, unchanged, written, failed };

// Writes or refreshes the user's entry and icons under `dataHome` (the user's XDG data folder)
// from the release folder `releaseFolder`; only files whose content differs are written, each
// whole or not at all. Nothing happens outside a release folder, or when the program's path
// cannot be written into an entry (a control character, a name that is not UTF-8).
Outcome refresh(const QString& releaseFolder, const QString& dataHome);

// refresh() for the running program's folder and the user's data folder; failures only warn.
void refreshForThisProgram();

} // namespace ReleaseDesktopEntry
