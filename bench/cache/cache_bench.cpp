// Times the precise cache build over one tree taken as a volume, the save and
// the load of its list, and a search's candidate collection from the cache
// against the walk of the same tree.
// Usage: cache_bench ROOT [CACHE-FILE]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "filesel/FastSearchFile.h"
#include "filesel/cache.h"
#include "filesel/filters.h"
#include "platform/platform.h"

using namespace trawlet;
using Clock = std::chrono::steady_clock;

static double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// Processor time of this process so far (user + system), which a busy machine disturbs less than the wall clock.
static double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cache_bench ROOT [CACHE-FILE]\n");
        return 2;
    }
    std::u16string root = platform::fromNative(argv[1]);
    if (root.back() != platform::kPathSep) root += platform::kPathSep;
    std::u16string file = argc > 2 ? platform::fromNative(argv[2]) : platform::tempFolder() + u"bench-CacheFiles.lst";

    {
        // The parts of a build, one by one.
        FileCache parts(file);
        parts.cacheTypeList = documentExtensions();
        auto p = Clock::now();
        double c0 = cpuSeconds();
        auto list = TLogicalDisk::walkDrive(root, [&](std::u16string_view n) { return parts.inCacheTypes(n); });
        double w = since(p), c1 = cpuSeconds();
        p = Clock::now();
        sortCacheList(list);
        double s = since(p), c2 = cpuSeconds();
        p = Clock::now();
        saveCache(list, file);
        double v = since(p), c3 = cpuSeconds();
        std::printf("  walk %.3f s (cpu %.3f), sort %.3f s (cpu %.3f), save %.3f s (cpu %.3f)\n", w, c1 - c0, s,
                    c2 - c1, v, c3 - c2);
    }
    struct Quiet : CacheView {
    } view;
    FileCache cache(file);
    cache.volumes = {root};
    auto t = Clock::now();
    double c = cpuSeconds();
    cache.GetAllFilesActExecute(false, view);
    cache.waitBuild();
    double build = since(t);
    std::printf("precise build (walk, sort, save): %.3f s, cpu %.3f s, %zu files\n", build, cpuSeconds() - c,
                cache.cacheList.size());

    t = Clock::now();
    std::vector<std::u16string> loaded;
    std::u16string error;
    bool ok = loadCache(file, loaded, error);
    std::printf("load: %.3f s, %zu entries%s\n", since(t), loaded.size(), ok ? "" : " (failed)");

    std::vector<std::u16string> types;
    for (const auto& type : kDocumentTypes) types.emplace_back(type.caption);
    FilterSettings filters;
    std::vector<Tfileinfo> walked, cached;
    std::atomic<bool> stopped{false};
    t = Clock::now();
    walkFolder(root, u"*", {}, stopped, [&](const std::u16string& d, const platform::DirEntry& e) {
        addIfPasses(d, e, types, filters, walked);
    });
    double walk = since(t);
    t = Clock::now();
    cache.selectFromCache({root}, {}, u"*", [&](const std::u16string& d, const platform::DirEntry& e) {
        addIfPasses(d, e, types, filters, cached);
    });
    double select = since(t);
    std::printf("candidates by walking: %.3f s, %zu files\n", walk, walked.size());
    std::printf("candidates from cache: %.3f s, %zu files (%.2fx the walk)\n", select, cached.size(), select / walk);
    platform::deleteFile(file);
    return 0;
}
