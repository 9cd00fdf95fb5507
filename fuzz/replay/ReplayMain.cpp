// Runs a fuzz target's entry point over every input of its corpus, so the suite replays what the
// fuzzer found without libFuzzer (any compiler). Usage: replay_<target> CORPUS_DIR.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::size_t inputs = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++inputs;
  }
  if (error || inputs == 0) {
    std::fprintf(stderr, "no corpus inputs in %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu inputs replayed\n", inputs);
  return 0;
}
