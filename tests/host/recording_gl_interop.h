/*
 * Static functions with OpenGL signatures fill a GlInteropEntryPoints table. A plain function
 * pointer carries no object, so they find the recorder through a static pointer that the
 * constructor sets and the destructor clears. A test constructs the recorder, passes entryPoints()
 * to the code under test, and must keep the recorder alive for as long as that code may call
 * OpenGL. Log lines gather in calls, made and deleted names move through live, and a failed import
 * waits in pendingError until getError collects it.
 */
#pragma once
// A fake OpenGL for the hand-off: every entry point of the table writes one
// readable line into a log and hands out numbered names, so a test reads
// what the hand-off asked of OpenGL, in order. One recorder at a time.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/gl_interop.h"

class RecordingGlInterop {
 public:
  // A second recorder would redirect functions already handed out to itself, and the first
  // destructor to run would leave them with a null pointer.
  RecordingGlInterop() { current() = this; }
  ~RecordingGlInterop() { current() = nullptr; }
  // A copy would never register itself, yet its destructor would clear the pointer that the
  // original still needs.
  RecordingGlInterop(const RecordingGlInterop&) = delete;
  RecordingGlInterop& operator=(const RecordingGlInterop&) = delete;

  // The table is returned by value, so a test can null or replace one entry in its copy without
  // affecting the recorder.
  GlInteropEntryPoints entryPoints() const {
    GlInteropEntryPoints entryPoints;
    entryPoints.getIntegerv = &getIntegerv;
    entryPoints.getStringi = &getStringi;
    GlInteropFunctions& gl = entryPoints.functions;
    gl.getError = &getError;
    gl.genTextures = &genTextures;
    gl.deleteTextures = &deleteTextures;
    gl.activeTexture = &activeTexture;
    gl.bindTexture = &bindTexture;
    gl.texParameteri = &texParameteri;
    gl.flush = &flush;
    gl.finish = &finish;
    gl.fenceSync = &fenceSync;
    gl.clientWaitSync = &clientWaitSync;
    gl.deleteSync = &deleteSync;
    gl.createMemoryObjects = &createMemoryObjects;
    gl.deleteMemoryObjects = &deleteMemoryObjects;
    gl.memoryObjectParameteriv = &memoryObjectParameteriv;
    gl.importMemoryFd = &importMemoryFd;
    gl.texStorageMem2D = &texStorageMem2D;
    gl.genSemaphores = &genSemaphores;
    gl.deleteSemaphores = &deleteSemaphores;
    gl.importSemaphoreFd = &importSemaphoreFd;
    gl.waitSemaphore = &waitSemaphore;
    gl.signalSemaphore = &signalSemaphore;
    return entryPoints;
  }

  // The lines that start with prefix, in order.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    // rfind with position 0 tries only the start of the line: "flush" matches the line "flush" but
    // not "clientWaitSync F3 flush 0".
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    return matching;
  }
  bool called(const std::string& prefix) const { return !callsStartingWith(prefix).empty(); }

  // Names of objects made and not yet deleted.
  size_t liveObjects() const { return live.size(); }

  // getIntegerv reports the size of this list and getStringi its items, so removing an entry
  // before the hand-off queries them imitates a driver without that extension.
  std::vector<std::string> extensions{"GL_ARB_sync", "GL_EXT_memory_object_fd", "GL_EXT_semaphore_fd"};
  std::vector<std::string> calls;
  // Importing one of these descriptors raises GL_INVALID_OPERATION.
  std::set<int> failingDescriptors;
  // There is one slot: a second failure before getError is called replaces the first.
  GLenum pendingError = GL_NO_ERROR;
  // Every call is also appended here when set (to interleave with other fakes).
  std::vector<std::string>* sharedLog = nullptr;

 private:
  // The function-local static gives the whole program one pointer without a definition in a source
  // file.
  static RecordingGlInterop*& current() {
    static RecordingGlInterop* recorder = nullptr;
    return recorder;
  }
  // There is no null check, so a recorder must exist whenever an entry point gets here.
  static RecordingGlInterop& self() { return *current(); }

  void log(const std::string& line) {
    calls.push_back(line);
    if (sharedLog != nullptr) sharedLog->push_back(line);
  }
  GLuint makeName(const std::string& kind) {
    const GLuint name = nextName++;
    live.insert(name);
    log(kind + " " + std::to_string(name));
    return name;
  }
  // Writes one line per name, so deleting names 1 and 2 in one call logs two lines. A name that is
  // not live is still logged, and a count of zero logs nothing.
  void forget(const std::string& kind, GLsizei count, const GLuint* names) {
    for (GLsizei index = 0; index < count; ++index) {
      live.erase(names[index]);
      log(kind + " " + std::to_string(names[index]));
    }
  }
  // A value missing from the table is printed in decimal, so GL_TEXTURE1 appears as "33985" while
  // GL_TEXTURE0 appears as "unit0".
  static std::string enumName(GLenum value) {
    static const std::map<GLenum, std::string> names = {
        {GL_TEXTURE_2D, "2D"},
        {GL_TEXTURE0, "unit0"},
        {GL_TEXTURE_MIN_FILTER, "min"},
        {GL_TEXTURE_MAG_FILTER, "mag"},
        {GL_TEXTURE_WRAP_S, "wrapS"},
        {GL_TEXTURE_WRAP_T, "wrapT"},
        {GL_TEXTURE_TILING_EXT, "tiling"},
        {GL_NEAREST, "nearest"},
        {GL_LINEAR, "linear"},
        {GL_CLAMP_TO_EDGE, "clamp"},
        {GL_OPTIMAL_TILING_EXT, "optimal"},
        {GL_RGBA8, "rgba8"},
        {GL_DEDICATED_MEMORY_OBJECT_EXT, "dedicated"},
        {GL_HANDLE_TYPE_OPAQUE_FD_EXT, "opaque-fd"},
        {GL_LAYOUT_SHADER_READ_ONLY_EXT, "read-only"},
    };
    const auto found = names.find(value);
    return found != names.end() ? found->second : std::to_string(value);
  }
  // Textures 1 and 3, both in the read-only layout, give "1:read-only,3:read-only". With a count
  // of zero the arrays are not read and the result is empty.
  static std::string textureList(GLuint count, const GLuint* textures, const GLenum* layouts) {
    std::string list;
    for (GLuint index = 0; index < count; ++index)
      list += (index == 0 ? "" : ",") + std::to_string(textures[index]) + ":" + enumName(layouts[index]);
    return list;
  }
  static std::string syncName(GLsync sync) { return "F" + std::to_string(reinterpret_cast<uintptr_t>(sync)); }

  static void getIntegerv(GLenum name, GLint* value) {
    // Any other query leaves *value as the caller had it.
    if (name == GL_NUM_EXTENSIONS) *value = static_cast<GLint>(self().extensions.size());
  }
  static const GLubyte* getStringi(GLenum name, GLuint index) {
    if (name != GL_EXTENSIONS || index >= self().extensions.size()) return nullptr;
    // The pointer refers to the string inside extensions, so changing that list can invalidate it.
    return reinterpret_cast<const GLubyte*>(self().extensions[index].c_str());
  }
  static GLenum getError() {
    const GLenum error = self().pendingError;
    // Reading clears the error, as in OpenGL, so a loop that drains errors comes to an end.
    self().pendingError = GL_NO_ERROR;
    return error;
  }
  static void genTextures(GLsizei count, GLuint* names) {
    for (GLsizei index = 0; index < count; ++index) names[index] = self().makeName("genTextures");
  }
  static void deleteTextures(GLsizei count, const GLuint* names) { self().forget("deleteTextures", count, names); }
  static void activeTexture(GLenum unit) { self().log("activeTexture " + enumName(unit)); }
  static void bindTexture(GLenum target, GLuint texture) {
    self().log("bindTexture " + enumName(target) + " " + std::to_string(texture));
  }
  static void texParameteri(GLenum, GLenum name, GLint value) {
    self().log("texParameteri " + enumName(name) + " " + enumName(static_cast<GLenum>(value)));
  }
  static void flush() { self().log("flush"); }
  static void finish() { self().log("finish"); }
  static GLsync fenceSync(GLenum, GLbitfield) {
    // The handle is just a number cast to a pointer and must not be dereferenced. It uses up a
    // name but does not enter live, so liveObjects() does not count fences.
    const GLsync sync = reinterpret_cast<GLsync>(static_cast<uintptr_t>(self().nextName++));
    self().log("fenceSync " + syncName(sync));
    return sync;
  }
  static GLenum clientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    // Fence 5 with a timeout of 1000 logs "clientWaitSync F5 flush 1000" when flags is exactly the
    // flush bit, otherwise "clientWaitSync F5 1000".
    self().log("clientWaitSync " + syncName(sync) + (flags == GL_SYNC_FLUSH_COMMANDS_BIT ? " flush " : " ") +
               std::to_string(timeout));
    // The fence never appears signalled, so callers always see the timeout result.
    return GL_TIMEOUT_EXPIRED;
  }
  static void deleteSync(GLsync sync) { self().log("deleteSync " + syncName(sync)); }
  static void createMemoryObjects(GLsizei count, GLuint* names) {
    for (GLsizei index = 0; index < count; ++index) names[index] = self().makeName("createMemoryObjects");
  }
  static void deleteMemoryObjects(GLsizei count, const GLuint* names) {
    self().forget("deleteMemoryObjects", count, names);
  }
  static void memoryObjectParameteriv(GLuint memory, GLenum name, const GLint* value) {
    self().log("memoryObjectParameteriv " + std::to_string(memory) + " " + enumName(name) + " " +
               std::to_string(*value));
  }
  static void importMemoryFd(GLuint memory, GLuint64 size, GLenum type, GLint fd) {
    // The descriptor is only logged, not used or closed, so a test can pass made-up numbers. The
    // line is written before the failure check, so a failed import also shows in the log.
    self().log("importMemoryFd " + std::to_string(memory) + " size " + std::to_string(size) + " " + enumName(type) +
               " fd " + std::to_string(fd));
    if (self().failingDescriptors.count(fd) != 0) self().pendingError = GL_INVALID_OPERATION;
  }
  static void texStorageMem2D(GLenum, GLsizei levels, GLenum format, GLsizei width, GLsizei height, GLuint memory,
                              GLuint64 offset) {
    self().log("texStorageMem2D levels " + std::to_string(levels) + " " + enumName(format) + " " +
               std::to_string(width) + "x" + std::to_string(height) + " memory " + std::to_string(memory) +
               " offset " + std::to_string(offset));
  }
  static void genSemaphores(GLsizei count, GLuint* names) {
    for (GLsizei index = 0; index < count; ++index) names[index] = self().makeName("genSemaphores");
  }
  static void deleteSemaphores(GLsizei count, const GLuint* names) { self().forget("deleteSemaphores", count, names); }
  static void importSemaphoreFd(GLuint semaphore, GLenum type, GLint fd) {
    self().log("importSemaphoreFd " + std::to_string(semaphore) + " " + enumName(type) + " fd " + std::to_string(fd));
    if (self().failingDescriptors.count(fd) != 0) self().pendingError = GL_INVALID_OPERATION;
  }
  static void waitSemaphore(GLuint semaphore, GLuint bufferCount, const GLuint*, GLuint textureCount,
                            const GLuint* textures, const GLenum* layouts) {
    // Of the buffers only the count is logged, while textures and layouts must both hold
    // textureCount entries.
    self().log("waitSemaphore " + std::to_string(semaphore) + " buffers " + std::to_string(bufferCount) +
               " textures " + textureList(textureCount, textures, layouts));
  }
  static void signalSemaphore(GLuint semaphore, GLuint bufferCount, const GLuint*, GLuint textureCount,
                              const GLuint* textures, const GLenum* layouts) {
    self().log("signalSemaphore " + std::to_string(semaphore) + " buffers " + std::to_string(bufferCount) +
               " textures " + textureList(textureCount, textures, layouts));
  }

  // Textures, memory objects, semaphores and fences share this counter, so a number in the log
  // stands for one object whatever its kind. It starts at 1 because OpenGL uses 0 for no object.
  GLuint nextName = 1;
  std::set<GLuint> live;
};
