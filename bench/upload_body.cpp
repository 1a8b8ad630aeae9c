// The multipart upload body: a file held in memory (up to the in-memory limit) against one streamed
// from disk through the transport's body source, in bytes per second of body produced.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rest/DataUploader.hpp"

namespace {

namespace fs = std::filesystem;
using palvero::detail::DataUploader;
using palvero::detail::readMediaFile;

struct TempFile {
    explicit TempFile(std::size_t size) {
        std::string pattern = (fs::temp_directory_path() / "palvero-bench-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    fs::path path;
};

const palvero::Json kFields{{"receiver", "u2"}, {"receiverType", "user"}, {"type", "image"}, {"data", "{}"}};

void BM_UploadInMemory(benchmark::State& state) {
    TempFile file(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto request = DataUploader::upload("https://abc.apiclient-eu.palvero.chat/v3.0/messages", {},
                                            kFields, "a.jpg", readMediaFile(file.path.string()).value);
        benchmark::DoNotOptimize(request.value->body->data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UploadInMemory)->Arg(64 << 10)->Arg(1 << 20);

void BM_UploadStreamed(benchmark::State& state) {
    TempFile file(static_cast<std::size_t>(state.range(0)));
    auto request = DataUploader::upload("https://abc.apiclient-eu.palvero.chat/v3.0/messages", {}, kFields,
                                        "a.jpg", readMediaFile(file.path.string()).value);
    auto& source = *request.value->bodySource;
    // libcurl asks for up to its upload buffer size (64 KiB by default) per call.
    std::string buffer(64 << 10, '\0');
    for (auto _ : state) {
        source.rewind();
        while (auto got = source.read(buffer.data(), buffer.size())) {
            if (*got == 0) break;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_UploadStreamed)->Arg(2 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
