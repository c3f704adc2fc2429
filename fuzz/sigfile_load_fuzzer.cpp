// Loading an arbitrary signature file: whole records are held, any fragment is cut off, and
// an append afterwards lands on a record boundary.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dupes/signatures.h"
#include "fuzz/fuzz_input.h"

namespace {

const std::filesystem::path& SignatureFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("gw-fuzz-sigfile-" + std::to_string(getpid()) + ".dat");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const std::filesystem::path& file = SignatureFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::size_t whole = size / gw::kSignatureRecordBytes * gw::kSignatureRecordBytes;
    {
        gw::SignatureStore store(file);
        Require(store.Size() <= size / gw::kSignatureRecordBytes);
        Require(std::filesystem::file_size(file) == whole);
        gw::SignatureRecord probe{};
        probe.fill(0xA5);
        const bool known = store.Contains(probe.data(), probe.size()) == 0;
        Require(store.CheckAndAdd(probe) == (known ? -1 : 0));
        Require(std::filesystem::file_size(file) == whole + (known ? 0 : probe.size()));
    }
    std::filesystem::remove(file);
    return 0;
}
