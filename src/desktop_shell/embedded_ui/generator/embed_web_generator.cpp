// Build tool: writes the C++ table of a built web UI folder, each file
// zstd-compressed, sorted by path.
//
//   embed_web_generator DIST_DIR OUTPUT_CPP

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct File {
    std::string path;
    std::string bytes;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "embed_web_generator: %s\n", message.c_str());
    return false;
}

bool read_tree(const fs::path& root, std::vector<File>& files) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, error);
    if (error) return fail("cannot read " + root.string() + ": " + error.message());
    for (const auto& entry : it) {
        if (!entry.is_regular_file(error)) {
            if (error) return fail("cannot read " + entry.path().string() + ": " + error.message());
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return fail("cannot read " + entry.path().string());
        auto relative = entry.path().lexically_relative(root).generic_string();
        files.push_back({"/" + relative, std::move(bytes)});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; })) {
        return fail(root.string() + " holds no index.html");
    }
    return true;
}

bool pack(const std::string& bytes, std::string& packed) {
    packed.resize(ZSTD_compressBound(bytes.size()));
    std::size_t size = ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 19);
    if (ZSTD_isError(size)) return fail(std::string("zstd: ") + ZSTD_getErrorName(size));
    packed.resize(size);
    return true;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_web_generator DIST_DIR OUTPUT_CPP\n");
        return 2;
    }
    std::vector<File> files;
    if (!read_tree(argv[1], files)) return 1;

    struct Sizes {
        std::size_t packed;
        std::size_t unpacked;
    };
    std::vector<Sizes> sizes;
    std::ostringstream out;
    out << "// Generated from the built web UI by embed_web_generator; do not edit.\n"
        << "#include \"desktop_shell/embedded_ui/embedded_ui_table.hpp\"\n\n"
        << "namespace marlinde::desktop_shell {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string packed;
        if (!pack(files[i].bytes, packed)) return 1;
        out << "constexpr unsigned char file_" << i << "[] = {";
        for (std::size_t b = 0; b < packed.size(); ++b) {
            if (b % 24 == 0) out << "\n    ";
            out << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ',';
        }
        out << "\n};\n";
        sizes.push_back({packed.size(), files[i].bytes.size()});
    }
    out << "\nconstexpr EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {\"" << escaped(files[i].path) << "\", file_" << i << ", " << sizes[i].packed << ", "
            << sizes[i].unpacked << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const EmbeddedFile> embedded_ui_files() { return files; }\n\n"
        << "}  // namespace marlinde::desktop_shell\n";

    std::string text = out.str();
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << text;
    output.close();
    if (!output) {
        std::fprintf(stderr, "embed_web_generator: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
