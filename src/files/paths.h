// Names of files as strings: the directory a path lies in and the names beside it. Pure
// string work; nothing here asks the file system.
#pragma once

#include <string>

namespace lectern::files {

// The directory path lies in, as a path that can be handed to the system: "." for a bare
// name, "/" for a name in the root, else everything before the last slash.
std::string DirectoryOf(const std::string& path);

// What follows the last slash: the name of the file itself.
std::string BaseOf(const std::string& path);

// The path of name in the directory path lies in: name itself when it starts with a
// slash or path has no directory, else path's directory part (its slash kept) and name.
// How a relative symbolic link is read, and how a file beside another is named.
std::string Beside(const std::string& path, const std::string& name);

}  // namespace lectern::files
