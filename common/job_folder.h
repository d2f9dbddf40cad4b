#pragma once

#include <filesystem>

namespace norvane {

// The folder of the server's job files (the images waiting to be sent): "NorvaneProSRV-" and six
// random characters inside the temporary folder, made for this process with mode 0700. No other
// user can take its name or plant a file in it, and two servers never share one. The process
// holds a lock on it while it lives, so a folder whose lock is free was left by a server that
// ended without removing it (killed, crashed).
//
// Made on first use, and again when the temporary folder has changed since or the folder is gone.
// When it cannot be made (the temporary folder is missing or not writable), the temporary folder
// itself is used.
std::filesystem::path jobFolder();

// Removes this process's job folders with everything in them; a later jobFolder() makes a new
// one. For the server's stop.
void removeJobFolder();

// At start: removes, in the temporary folder, the job folders of this user whose server is gone,
// and the job files an earlier version left there (temp.bmp, temp.<type>), with what they hold.
// Folders of servers that still run and anything of another user stay.
void removeStaleJobFolders();

}  // namespace norvane
