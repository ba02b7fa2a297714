/*
 * Each test gets a directory of its own under the system's temporary folder, plus helpers that
 * write and read files there as raw bytes. The constructor picks a name from a random number and a
 * counter shared by the whole process, and tries names until one is newly created. The destructor
 * removes the directory and everything under it.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace ktz::prueba {

// A fresh directory for one test, removed with everything in it when the test ends.
class DirectorioTemporal {
 public:
  DirectorioTemporal() {
    static std::atomic<unsigned> contador{0};
    std::random_device azar;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash only moves on to the
    // next counter value; any other failure (an unwritable temporary folder, say) throws instead.
    for (;;) {
      ruta_ = base / ("ktz-prueba-" + std::to_string(azar()) + "-" + std::to_string(contador++));
      if (std::filesystem::create_directory(ruta_)) break;
    }
  }
  ~DirectorioTemporal() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignorado;
    std::filesystem::remove_all(ruta_, ignorado);
  }
  DirectorioTemporal(const DirectorioTemporal&) = delete;
  DirectorioTemporal& operator=(const DirectorioTemporal&) = delete;

  const std::filesystem::path& Ruta() const { return ruta_; }
  std::string Archivo(std::string_view nombre) const { return (ruta_ / nombre).string(); }

 private:
  std::filesystem::path ruta_;
};

inline void GuardarBytes(const std::string& ruta, std::string_view bytes) {
  // trunc drops whatever the file held before, and binary writes the bytes exactly as given, line
  // ends included.
  std::ofstream f(std::filesystem::path(ruta), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> LeerBytes(const std::string& ruta) {
  std::ifstream f(std::filesystem::path(ruta), std::ios::binary);
  // A file that exists but cannot be opened also gives nothing.
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace ktz::prueba
