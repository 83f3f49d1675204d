// Files shipped "flattened": a file named "a@b@c.txt" stands for "a/b/c.txt". At start-up the
// runner moves such files of the game folder into the folders their names spell.
//
// Unlike a plain string replace, the unpacking stays inside the folder it is given: a name
// with an empty, "." or ".." component is refused, a component that exists as a link or as
// anything but a folder is refused, and an existing file is never overwritten.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The folder components and the file name a flattened name spells ("a@b@c.txt" -> a, b,
// c.txt). False when the name holds no "@" or spells a component that is empty, "." or ".."
// or holds a "/" or a "\".
bool Flattened_Split(const std::string& name, std::vector<std::string>* parts);

struct UnpackResult {
  int moved = 0;
  std::vector<std::string> refused;  // flattened names that were left where they are, with why
};

// Moves every flattened regular file directly in `folder` to the place its name spells,
// creating the folders on the way. Hidden files (a leading "."), files without write
// permission, folders and links stay where they are, as do names Flattened_Split refuses.
UnpackResult Flattened_Unpack(const std::string& folder);

}  // namespace platform
