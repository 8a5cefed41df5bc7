// bench/update-download: download_update (download and signature check, the installer kept in
// memory) against what a user would do by hand, `curl -s -o FILE URL` and then `minisign -V` on
// FILE, for one installer served over loopback by a real HTTP server in a process of its own.
// Each way runs as a child process, timed from its start to its end, its peak memory taken from
// the kernel's accounting of that child. The two ways take turns going first, round by round, so
// that neither always runs on a machine the other has just warmed or loaded. Prints each round,
// then the two ratio lines.
//
//   update-download [--mib N] [--rounds N]     (defaults: 256 MiB, 7 rounds, at least 7)

#include <httplib.h>
#include <sodium.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/url.h"
#include "services/updater/download.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* ANNOUNCED_VERSION = "0.1.29";

struct Run {
    double seconds = 0;
    long peak_kib = 0;  // the child's peak resident memory
    bool ok = false;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "update-download: %s\n", why.c_str());
    std::exit(1);
}

// An installer-like file: "MZ" and then bytes that do not compress, written a MiB at a time so
// that this process never holds the installer.
void write_installer(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t written = 0; written < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        if (written == 0) block[0] = 'M', block[1] = 'Z';
        size_t n = std::min(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    if (!out) fail("cannot write " + path);
}

// Waits for a child and gives its run; `started` is when it was made.
Run wait_for(pid_t pid, Clock::time_point started) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) fail("wait4 failed");
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.peak_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run run_program(const std::vector<std::string>& args) {
    Clock::time_point started = Clock::now();
    auto child = velko::test::ChildProcess::spawn({.argv = args, .env = velko::test::inherited_env()});
    if (!child) fail(child.error().message);
    std::optional<int> code = child->wait_for_exit(std::chrono::minutes(10));
    if (!code) fail(args[0] + " did not end within ten minutes");
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.peak_kib = child->peak_resident_kib().value_or(0);
    run.ok = *code == 0;
    return run;
}

// The loopback server, in a process of its own so that neither its memory nor its threads count
// against the downloads. It reads the file a MiB at a time for every request.
pid_t start_server(const std::string& path, size_t size, int& port) {
    int ready[2];
    if (pipe(ready) != 0) fail("pipe failed");
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        close(ready[0]);
        httplib::Server server;
        server.Get("/installer.exe", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(size, "application/octet-stream",
                                          [path](size_t offset, size_t length, httplib::DataSink& sink) {
                                              static thread_local std::vector<char> block(1 << 20);
                                              int fd = open(path.c_str(), O_RDONLY);
                                              size_t n = std::min(length, block.size());
                                              ssize_t got = pread(fd, block.data(), n, static_cast<off_t>(offset));
                                              close(fd);
                                              return got > 0 && sink.write(block.data(), static_cast<size_t>(got));
                                          });
        });
        int bound = server.bind_to_any_port("127.0.0.1");
        if (write(ready[1], &bound, sizeof bound) != sizeof bound) _exit(1);
        close(ready[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(ready[1]);
    if (read(ready[0], &port, sizeof port) != sizeof port || port <= 0) fail("the server did not start");
    close(ready[0]);
    return pid;
}

velko::updater::UpdateDescription describe(const std::string& url, const std::string& signature_text,
                                           const std::string& key_text) {
    velko::updater::UpdaterSettings settings;
    settings.endpoints.push_back(*velko::parse_url("https://updates.example/latest.json"));
    settings.pubkey = key_text;
    velko::updater::ProgramInfo program{.application_name = "Velko Email",
                                        .version = *velko::parse_version("0.1.28")};
    velko::updater::Updater updater = *velko::updater::build_updater(settings, program);
    return velko::updater::UpdateDescription{.version = ANNOUNCED_VERSION,
                                             .current_version = "0.1.28",
                                             .target = updater.target,
                                             .date = std::nullopt,
                                             .notes = std::nullopt,
                                             .download_url = *velko::parse_url(url),
                                             .signature = signature_text,
                                             .raw = nlohmann::ordered_json::object(),
                                             .request_headers = {},
                                             .network = {},
                                             .client = updater.client,
                                             .settings = updater.settings,
                                             .installation = updater.installation};
}

// download_update in a child of its own, so that its peak memory is its own.
Run run_download_update(const velko::updater::UpdateDescription& description, size_t size) {
    Clock::time_point started = Clock::now();
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        uint64_t received = 0;
        auto content = velko::updater::download_update(
            description, [&](uint64_t chunk, std::optional<uint64_t>) { received += chunk; });
        bool ok = content && content->size() == size && received == size;
        if (!content) std::fprintf(stderr, "download_update: %s\n", content.error().message.c_str());
        _exit(ok ? 0 : 1);
    }
    return wait_for(pid, started);
}

Run run_by_hand(const std::string& url, const std::string& file, const std::string& pub, const std::string& sig) {
    Run curl = run_program({"curl", "-s", "-o", file, url});
    Run minisign = run_program({"minisign", "-V", "-p", pub, "-x", sig, "-m", file});
    std::filesystem::remove(file);
    return Run{.seconds = curl.seconds + minisign.seconds,
               .peak_kib = std::max(curl.peak_kib, minisign.peak_kib),
               .ok = curl.ok && minisign.ok};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int MIN_ROUNDS = 7;

struct Options {
    size_t mib = 256;
    int rounds = MIN_ROUNDS;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--mib") {
            options.mib = std::stoul(argv[i + 1]);
        } else if (name == "--rounds") {
            options.rounds = std::stoi(argv[i + 1]);
            if (options.rounds < MIN_ROUNDS) fail("at least " + std::to_string(MIN_ROUNDS) + " rounds");
        } else {
            fail("unknown option " + name);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = read_options(argc, argv);
    const size_t size = options.mib << 20;
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);

    velko::test::TempFolder folder("velko-bench");
    const std::filesystem::path dir = folder.path();
    const std::string installer = (dir / "installer.exe").string();
    const std::string pub = (dir / "key.pub");
    const std::string sec = (dir / "key.sec");
    const std::string sig = installer + ".minisig";
    write_installer(installer, size);
    if (!run_program({"minisign", "-G", "-W", "-p", pub, "-s", sec}).ok) fail("minisign -G failed");
    std::string comment = std::string("timestamp:1700000000\tversion:") + ANNOUNCED_VERSION;
    if (!run_program({"minisign", "-S", "-s", sec, "-m", installer, "-t", comment}).ok) fail("minisign -S failed");

    int port = 0;
    pid_t server = start_server(installer, size, port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/installer.exe";
    auto base64 = [](const std::string& bytes) {
        std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    };
    auto description = describe(url, base64(velko::test::read_file(sig)), base64(velko::test::read_file(pub)));

    std::printf("installer: %zu MiB over http://127.0.0.1, prehashed minisign signature\n", options.mib);
    std::printf("%-6s %-7s %22s %12s %26s %12s\n", "round", "first", "download_update (s)", "peak (MiB)",
                "curl + minisign -V (s)", "peak (MiB)");
    std::vector<double> ours, theirs;
    long our_peak = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        Run mine, hand;
        if (round % 2 == 1) {
            mine = run_download_update(description, size);
            hand = run_by_hand(url, (dir / "downloaded.exe").string(), pub, sig);
        } else {
            hand = run_by_hand(url, (dir / "downloaded.exe").string(), pub, sig);
            mine = run_download_update(description, size);
        }
        if (!mine.ok || !hand.ok) fail("a download or its check failed");
        ours.push_back(mine.seconds);
        theirs.push_back(hand.seconds);
        our_peak = std::max(our_peak, mine.peak_kib);
        std::printf("%-6d %-7s %22.3f %12.1f %26.3f %12.1f\n", round, round % 2 == 1 ? "ours" : "by hand",
                    mine.seconds, mine.peak_kib / 1024.0, hand.seconds, hand.peak_kib / 1024.0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    std::printf("median: download_update %.3f s, curl + minisign -V %.3f s\n", median(ours), median(theirs));
    std::printf("time ratio (download+verify / curl+minisign): %.3f\n", median(ours) / median(theirs));
    std::printf("peak memory ratio (peak / installer size): %.3f\n",
                static_cast<double>(our_peak) * 1024.0 / static_cast<double>(size));
    return 0;
}
