#pragma once

// How the updater removes a folder of its own (a staging folder, an old tree): through
// descriptors, never following a link and never entering another mount, so that a shared folder
// mounted inside keeps everything. A release tree found in it (a folder holding a manifest) goes
// only as far as its manifest lists, the manifest last: anything else there was never vouched
// for and stays, its mode untouched. What is not part of a release tree is the updater's own and
// goes whole; its folders get their owner's bits back where a release or a user took them.
namespace TreeRemoval {
// Empties the folder open at `folder` as above; what must stay, stays.
void empty(int folder);
// Gives an entry of this user's, open at `entry` (O_PATH will do), back its owner's bits: read,
// write and search for a folder, read and write for a file.
void restoreOwnerBits(int entry);
} // namespace TreeRemoval
