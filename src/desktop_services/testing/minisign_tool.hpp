#pragma once
// Test support: keys and signatures made by Debian's `minisign` program, run
// at test time in the test's own directory. A machine without it fails the
// tests that need it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/assets/base64.hpp"
#include "desktop_services/testing/files.hpp"

extern char** environ;

namespace marlinde::testing {

// Runs minisign quietly; throws when it cannot be started or fails.
inline void run_minisign(std::vector<std::string> args) {
    args.insert(args.begin(), "minisign");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run minisign (install it with scripts/setup)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("minisign failed");
}

struct MinisignKeyPair {
    std::filesystem::path public_key_file;
    std::filesystem::path secret_key_file;
    // The updater setting: the Base64 of the public-key file.
    std::string setting() const {
        const std::string text = read_text(public_key_file);
        return encode_base64(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

inline MinisignKeyPair make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
    MinisignKeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
    run_minisign({"-G", "-W", "-f", "-p", pair.public_key_file.string(), "-s", pair.secret_key_file.string()});
    return pair;
}

// Signs `file`; returns the signature file's text. `legacy`: the "Ed" form
// over the whole file instead of the prehashed "ED" form.
inline std::string sign_with_minisign(const MinisignKeyPair& key, const std::filesystem::path& file, bool legacy,
                                      const std::string& trusted_comment = "timestamp:1772357400") {
    const auto sig = std::filesystem::path(file.string() + ".minisig");
    std::vector<std::string> args{
        "-S", "-s", key.secret_key_file.string(), "-m", file.string(), "-x", sig.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run_minisign(args);
    return read_text(sig);
}

// The feed's form of a signature: the Base64 of the signature file.
inline std::string feed_signature(const std::string& signature_file_text) {
    return encode_base64(
        ByteView(reinterpret_cast<const std::uint8_t*>(signature_file_text.data()), signature_file_text.size()));
}

}  // namespace marlinde::testing
