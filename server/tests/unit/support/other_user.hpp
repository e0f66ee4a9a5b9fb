// Runs a check as a user who cannot read or write a file of mode 0 (root
// can): in a child that drops to nobody when the test runs as root.
#pragma once

#include <filesystem>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace torvi::test {

// `check`'s result, or -1 when the child could not drop; `tree` is handed to
// nobody first.
inline int as_ordinary_user(const std::filesystem::path& tree, const std::function<int()>& check) {
    if (::geteuid() != 0) return check();
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree))
        (void)!::lchown(e.path().c_str(), 65534, 65534);
    (void)!::lchown(tree.c_str(), 65534, 65534);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

}  // namespace torvi::test
