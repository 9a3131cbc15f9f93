#pragma once
// What a test puts where a program expects a file of its own: a FIFO, which
// an open for reading waits on until a writer comes, a socket, a folder or a
// character device (/dev/zero, which a read never finishes).

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

enum class FileNode { fifo, socket, folder, device };

inline const FileNode kFileNodes[] = {FileNode::fifo, FileNode::socket, FileNode::folder, FileNode::device};

// "a FIFO", as the program names the kind.
inline const char* fileNodeKind(FileNode node) {
  switch (node) {
    case FileNode::fifo: return "a FIFO";
    case FileNode::socket: return "a socket";
    case FileNode::folder: return "a folder";
    case FileNode::device: return "a character device";
  }
  return "";
}

inline const char* fileNodeName(FileNode node) {
  switch (node) {
    case FileNode::fifo: return "fifo";
    case FileNode::socket: return "socket";
    case FileNode::folder: return "folder";
    case FileNode::device: return "device";
  }
  return "";
}

// How a test parameter of this kind prints.
inline void PrintTo(FileNode node, std::ostream* out) { *out << fileNodeName(node); }

// A socket bound at the path and closed again: its node stays.
inline bool makeSocketNode(const std::filesystem::path& path, std::string& why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof(address.sun_path)) {
    why = "the path is too long for a socket";
    return false;
  }
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (!bound) why = std::string("bind: ") + std::strerror(errno);
  ::close(descriptor);
  return bound;
}

// Makes the node; a device node needs the right to make one (mknod), and
// where that is refused, linksAllowed lets a link to /dev/zero stand in.
// False with why set when neither can be made.
inline bool makeFileNode(const std::filesystem::path& path, FileNode node, bool linksAllowed, std::string& why) {
  switch (node) {
    case FileNode::fifo:
      if (::mkfifo(path.c_str(), 0644) == 0) return true;
      why = std::string("mkfifo: ") + std::strerror(errno);
      return false;
    case FileNode::socket: return makeSocketNode(path, why);
    case FileNode::folder: {
      std::error_code error;
      if (std::filesystem::create_directory(path, error)) return true;
      why = "create_directory: " + error.message();
      return false;
    }
    case FileNode::device:
      if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) return true;
      why = std::string("mknod: ") + std::strerror(errno);
      return linksAllowed && ::symlink("/dev/zero", path.c_str()) == 0;
  }
  return false;
}

// The kind of what the path names, links followed.
inline std::filesystem::file_type fileNodeType(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::status(path, error).type();
}
