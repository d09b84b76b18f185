// A bounded stand-in for libFuzzer's driver, used when the tests are built with
// g++: it replays every file of the seed corpus, then feeds a fixed number of
// deterministic mutations of those seeds (--runs), or mutations until a time
// is up (--seconds, for `make fuzz`). It finds less than coverage-guided
// fuzzing but runs every target under the sanitizers on each `make test`.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> load_corpus(const std::vector<std::string>& paths) {
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& p : paths) {
    std::filesystem::path root(p);
    if (std::filesystem::is_regular_file(root)) {
      std::ifstream in(root, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      continue;
    }
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  return seeds;
}

void mutate(std::vector<uint8_t>& buf, std::mt19937_64& rng, const std::vector<std::vector<uint8_t>>& seeds) {
  static const char* tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-1", "1e308", "0.5", "\\u0000", "\"a\":"};
  const int ops = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < ops; ++i) {
    const size_t pos = buf.empty() ? 0 : rng() % (buf.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!buf.empty()) buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:  // delete a run
        if (!buf.empty()) {
          const size_t at = rng() % buf.size();
          const size_t len = std::min<size_t>(buf.size() - at, 1 + rng() % 8);
          buf.erase(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
        }
        break;
      case 2: {  // insert a token
        const char* t = tokens[rng() % std::size(tokens)];
        buf.insert(buf.begin() + static_cast<long>(pos), t, t + std::strlen(t));
        break;
      }
      case 3: {  // splice part of another seed
        const auto& other = seeds[rng() % seeds.size()];
        if (!other.empty()) {
          const size_t at = rng() % other.size();
          const size_t len = std::min<size_t>(other.size() - at, 1 + rng() % 32);
          buf.insert(buf.begin() + static_cast<long>(pos), other.begin() + static_cast<long>(at),
                     other.begin() + static_cast<long>(at + len));
        }
        break;
      }
      case 4:  // duplicate a run
        if (!buf.empty() && buf.size() < 1 << 16) {
          const size_t at = rng() % buf.size();
          const size_t len = std::min<size_t>(buf.size() - at, 1 + rng() % 16);
          std::vector<uint8_t> run(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
          buf.insert(buf.begin() + static_cast<long>(pos), run.begin(), run.end());
        }
        break;
      default:  // insert a random byte
        buf.insert(buf.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng()));
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  long seconds = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::strtol(argv[++i], nullptr, 10);
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  const auto seeds = load_corpus(paths);
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  std::mt19937_64 rng(0x51u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long done = 0;
  for (; seconds > 0 ? std::chrono::steady_clock::now() < deadline : done < runs; ++done) {
    auto buf = seeds[rng() % seeds.size()];
    mutate(buf, rng, seeds);
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("fuzz driver: %zu seeds, %ld mutated runs, no crash\n", seeds.size(), done);
  return 0;
}
