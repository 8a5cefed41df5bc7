// bench/update-install: restart_to_update with a staged update of N MiB (an NSIS installer,
// here a shell script that ends at once), from the call to the installer's start, against writing
// the same bytes to a new file in the same folder with plain write calls. Each way runs in a child
// process that first stages (fills) the content; the time runs from the call to the child's
// end (the installation ends the process right after the installer's start), and the peak
// memory is the kernel's accounting of that child, the staged content included. The two ways
// take turns going first (install, plain, plain, install, ...), and before each the folder's file
// system is synced outside the timed part, so that neither pays for the other's 256 MiB still
// being written back. Prints each round, then the two ratio lines.
//
//   update-install [--mib N] [--rounds N]     (defaults: 256 MiB, 4 rounds)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "services/updater/content_buffer.h"
#include "services/updater/install_files.h"
#include "shell/app.h"
#include "shell/process.h"
#include "update_flow/restart.h"
#include "update_flow/update_state.h"

namespace {

// Only what an installation touches: no windows, no event loop; the process control is the
// real one.
class BenchPlatform : public velko::platform::Platform {
public:
    velko::Status init() override { return velko::Ok{}; }
    int run_event_loop(std::function<void()>) override { return 0; }
    void quit_event_loop(int) override {}
    bool post(std::function<void()>) override { return false; }
    void run_after(std::chrono::milliseconds, std::function<void()>) override {}
    bool is_main_thread() override { return true; }
    void set_network_handler(std::function<void(bool)>) override {}
    velko::Result<std::unique_ptr<velko::platform::NativeWindow>> create_window(velko::platform::WindowSpec) override {
        return velko::make_error("no windows here");
    }
    std::vector<velko::platform::Monitor> monitors() override { return {}; }
    std::optional<std::string> user_config_dir() override { return std::nullopt; }
    std::optional<std::string> user_data_dir() override { return std::nullopt; }
    void show_message_dialog(velko::platform::MessageDialogSpec, std::function<void(int)> on_closed) override {
        on_closed(velko::platform::DIALOG_ID_CANCEL);
    }
    velko::Status show_notification(const velko::platform::DesktopNotification&) override {
        return velko::make_error("no notifications here");
    }
    velko::Status open_with_default_program(const std::string&) override {
        return velko::make_error("no default programs here");
    }
};

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The staged content: a script that the program takes for an NSIS installer and that ends at
// once, padded to its size with comment lines; every byte is touched, as a download leaves it.
velko::updater::ContentBuffer make_content(size_t size) {
    std::string head = "MZ=1\nexit 0\n";
    velko::updater::ContentBuffer content;
    content.reserve(size);
    std::string line(4095, '#');
    line += '\n';
    (void)content.append({reinterpret_cast<const uint8_t*>(head.data()), head.size()});
    while (content.size() < size) {
        size_t piece = std::min(line.size(), size - content.size());
        (void)content.append({reinterpret_cast<const uint8_t*>(line.data()), piece});
    }
    return content;
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `body` in a child that reports through the pipe when its timed part starts; the time
// runs from there to the child's end.
template <typename Body>
Run run_child(Body body) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body([fd = fds[1]] {
            double start = now_seconds();
            if (write(fd, &start, sizeof start) != sizeof start) _exit(2);
        });
        _exit(0);
    }
    close(fds[1]);
    double start = 0;
    ssize_t got = read(fds[0], &start, sizeof start);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double end = now_seconds();
    if (got != sizeof start || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "update-install: a child failed (status %d)\n", status);
        std::exit(1);
    }
    return Run{end - start, usage.ru_maxrss};
}

Run run_install(size_t size, const std::string& folder) {
    return run_child([size, folder](auto started) {
        setenv("TMPDIR", folder.c_str(), 1);
        static BenchPlatform platform;
        velko::shell::ApplicationContext context;
        context.package_info.name = "Velko Email";
        auto core = std::make_shared<velko::shell::AppCore>(platform, std::move(context));
        core->args = {"/usr/bin/velko-email"};
        velko::shell::ApplicationHandle app(core);
        app.register_state<velko::update_flow::Staged>();
        velko::updater::UpdateDescription description{.version = "0.1.29",
                                                      .download_url = *velko::parse_url("https://localhost/i")};
        description.installation = {.application_name = "Velko Email",
                                    .version = "0.1.29",
                                    .program_args = core->args};
        velko::update_flow::stage_update(app, description, make_content(size));
        started();
        velko::update_flow::restart_to_update(app);
        std::fprintf(stderr, "update-install: the installer did not start\n");
        _exit(3);
    });
}

Run run_plain_write(size_t size, const std::string& folder) {
    return run_child([size, folder](auto started) {
        velko::updater::ContentBuffer content = make_content(size);
        started();
        std::string path = folder + "/plain-write.exe";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0) _exit(4);
        size_t written = 0;
        while (written < content.size()) {
            ssize_t n = write(fd, content.data() + written, std::min<size_t>(content.size() - written, 1 << 30));
            if (n <= 0) _exit(5);
            written += static_cast<size_t>(n);
        }
        if (close(fd) != 0) _exit(6);
    });
}

// Writes back what the file system holds of earlier runs, so that the next run starts on a
// settled page cache.
void settle(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 256;
    int rounds = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    size_t size = mib * 1024 * 1024;
    std::string folder = velko::updater::user_temp_folder() + "/velko-install-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;

    std::vector<double> install_times, plain_times;
    long install_peak = 0;
    for (int round = 1; round <= rounds; ++round) {
        auto plain_side = [&] {
            settle(folder);
            Run run = run_plain_write(size, folder);
            std::filesystem::remove(folder + "/plain-write.exe");
            return run;
        };
        auto install_side = [&] {
            settle(folder);
            Run run = run_install(size, folder);
            for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
            return run;
        };
        Run install, plain;
        if (round % 2 == 1) {
            install = install_side();
            plain = plain_side();
        } else {
            plain = plain_side();
            install = install_side();
        }
        std::printf("round %d: install %.3f s (peak %.1f MiB), plain write %.3f s (peak %.1f MiB)\n", round,
                    install.seconds, static_cast<double>(install.peak_kib) / 1024, plain.seconds,
                    static_cast<double>(plain.peak_kib) / 1024);
        install_times.push_back(install.seconds);
        plain_times.push_back(plain.seconds);
        install_peak = std::max(install_peak, install.peak_kib);
    }
    std::filesystem::remove_all(folder);
    std::printf("install time ratio (install / plain write): %.2f\n", median(install_times) / median(plain_times));
    std::printf("install peak memory ratio (peak / installer size): %.2f\n",
                static_cast<double>(install_peak) * 1024 / static_cast<double>(size));
    return 0;
}
