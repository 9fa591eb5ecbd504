// lngc <source.txt> <output.lng> [<ids.h>]: compiles a readable catalogue
// source into the language file the program loads and, when asked, the header
// of the named message ids the code includes as "csl/message_ids.h".
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "csl/catalogue_compiler.h"

namespace {

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void replaceFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: lngc <source.txt> <output.lng> [<ids.h>]\n");
    return 2;
  }
  try {
    const std::string source = readWholeFile(argv[1]);
    replaceFile(argv[2], csl::CatalogueCompiler::Compile(source));
    if (argc == 4) {
      // An unchanged header keeps its time stamp, so a new text recompiles
      // nothing that includes it.
      const std::string ids = csl::CatalogueCompiler::NamedIds(source);
      std::ifstream existing(argv[3], std::ios::binary);
      const bool same = existing && std::string((std::istreambuf_iterator<char>(existing)),
                                                std::istreambuf_iterator<char>()) == ids;
      if (!same) replaceFile(argv[3], ids);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
