// Writes the fuzzers' seed corpora at build time.
//
//   make_seeds reader OUT_DIR INSTSET SCRATCH_DIR
//   make_seeds profile OUT_DIR
//
// Reader seeds: sets written by instset create (one volume, several
// volumes, empty files, a required size of 0, many small entries), turned
// into the fuzzer's input form with their trailers left to the target, and
// the damaged cases of the reader's failure table, built on them; signed
// Windows packages (PE32 and PE32+ stubs with a certificate table at the
// end) and their headers and tables damaged field by field. Profile
// seeds: configuration texts of the shapes the setup programs write.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fuzz/reader_input.h"

extern char** environ;

namespace {

using reader_input::Volume;
using reader_input::kVolumes;

const size_t kStubSize = 2100;  // volume 1 reaches the 2064-byte search window

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
}

uint32_t Le32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// A volume file as instset create writes it (the trailer its last 11
// bytes) in the input form: the leading bytes become the lead, the trailer
// is left to the target.
Volume FromVolumeFile(const std::string& bytes, bool first) {
    if (bytes.size() < 11 || bytes.compare(bytes.size() - 11, 7, std::string(reader_input::kSignature, 7)) != 0)
        throw std::runtime_error("volume without a trailer at its end");
    size_t offset = Le32At(bytes, bytes.size() - 4);
    size_t bodyStart = first ? offset - 4 : offset;
    Volume v;
    v.trailer = true;
    v.lead = static_cast<unsigned>(bodyStart);
    v.body = bytes.substr(bodyStart, bytes.size() - 11 - bodyStart);
    if (v.lead > reader_input::kLeadMask) throw std::runtime_error("lead too long for the input form");
    return v;
}

// Runs instset create in SCRATCH/NAME with the given stub (the source
// files are in SCRATCH); the bytes of the volumes it wrote.
std::vector<std::string> CreateSet(const std::string& instset, const std::string& scratch, const std::string& name,
                                   const std::string& stub, const std::vector<std::string>& options,
                                   const std::vector<std::string>& files) {
    std::string set = scratch + "/" + name;
    mkdir(set.c_str(), 0700);
    std::vector<std::string> argv = {instset, "create", "--force", "--mtime", "820454400", "-o",
                                     set + "/PACKAGE.EXE", "--stub", stub};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& f : files) argv.push_back(f + "=" + scratch + "/" + f);
    Run(argv);
    std::vector<std::string> volumes;
    for (const char* volume : {"PACKAGE.EXE", "PACKAGE.V02", "PACKAGE.V03"})
        if (Exists(set + "/" + volume)) volumes.push_back(ReadFile(set + "/" + volume));
    if (Exists(set + "/PACKAGE.V04")) throw std::runtime_error("more volumes than the input form holds");
    return volumes;
}

struct Seeds {
    std::string dir;
    int count = 0;
    void Add(const std::string& name, const Volume (&volumes)[kVolumes]) {
        WriteFile(dir + "/" + std::to_string(++count) + "-" + name, reader_input::Encode(volumes));
    }
};

// --------------------------------------------------------- byte builders

std::string Le16(unsigned v) {
    std::string s;
    reader_input::PutLe16(&s, v);
    return s;
}

std::string Header(uint8_t kind, const std::string& name, int32_t size, int32_t time = 820454400) {
    return std::string(1, static_cast<char>(kind)) + Le16(static_cast<unsigned>(name.size())) + name +
           reader_input::Le32(static_cast<uint32_t>(size)) + reader_input::Le32(static_cast<uint32_t>(time));
}
std::string File(const std::string& name, const std::string& data) {
    return Header(0, name, static_cast<int32_t>(data.size())) + data;
}
std::string Link(const std::string& name) { return Header(1, name, 0, 0); }

// Volume 1 of the given entries (required size 100), with its trailer.
Volume One(const std::string& entries) {
    Volume v;
    v.trailer = true;
    v.lead = kStubSize;
    v.body = reader_input::Le32(100) + entries;
    return v;
}
// A later volume of the given entries, long enough for the search.
Volume Later(const std::string& entries) {
    Volume v;
    v.trailer = true;
    v.lead = 2100;
    v.body = entries;
    return v;
}

// ----------------------------------------------------------- the corpora

void ReaderSeeds(const std::string& out, const std::string& instset, const std::string& scratch) {
    mkdir(out.c_str(), 0755);
    mkdir(scratch.c_str(), 0700);
    Seeds seeds{out};

    // Source files: a setup script, data of a few sizes, empty files.
    WriteFile(scratch + "/stub", std::string(kStubSize, 'M'));
    WriteFile(scratch + "/setup.sh", "#!/bin/sh\necho setup\n");
    WriteFile(scratch + "/readme.txt", "Read me.\r\n");
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
    WriteFile(scratch + "/data.bin", data);
    for (const char* part : {"part1", "part2", "part3"}) WriteFile(scratch + "/" + part, data.substr(0, 1500));
    WriteFile(scratch + "/empty1", "");
    WriteFile(scratch + "/empty2", "");

    struct Made {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> files;
    };
    std::vector<std::string> manySmall;
    for (int i = 0; i < 40; ++i) {
        std::string name = "f" + std::to_string(i) + ".dat";
        WriteFile(scratch + "/" + name, std::string(static_cast<size_t>(i % 7), static_cast<char>('0' + i % 10)));
        manySmall.push_back(name);
    }
    std::vector<Made> sets = {
        {"one-volume", {}, {"setup.sh", "readme.txt", "data.bin"}},
        {"three-volumes", {"--volume-size", "3k"}, {"setup.sh", "part1", "part2", "part3"}},
        {"empty-files", {}, {"setup.sh", "empty1", "empty2"}},
        {"required-zero", {"--required", "0"}, {"setup.sh", "readme.txt"}},
        {"many-small", {}, manySmall},
    };
    Volume sound[kVolumes];  // the one-volume set, the base of the damaged cases
    for (const Made& m : sets) {
        std::vector<std::string> files = CreateSet(instset, scratch, m.name, scratch + "/stub", m.options, m.files);
        Volume volumes[kVolumes];
        for (size_t i = 0; i < files.size(); ++i) volumes[i] = FromVolumeFile(files[i], i == 0);
        seeds.Add(m.name, volumes);
        if (std::string(m.name) == "one-volume")
            for (int i = 0; i < kVolumes; ++i) sound[i] = volumes[i];
    }

    // Damaged cases, each a variant of the one-volume set or a set built here.
    auto variant = [&](const std::string& name, auto change) {
        Volume v[kVolumes];
        for (int i = 0; i < kVolumes; ++i) v[i] = sound[i];
        change(v);
        seeds.Add(name, v);
    };
    // The trailer window: volumes of 2063 and 2064 bytes, the signature
    // 2064 and 2065 bytes before the end.
    const Volume small = One(File("SETUP.EXE", "setup"));
    for (unsigned total : {2063u, 2064u}) {
        Volume v = small;
        v.lead = total - 11 - static_cast<unsigned>(v.body.size());
        seeds.Add("volume-" + std::to_string(total), {v, Volume(), Volume()});
    }
    for (unsigned tail : {2053u, 2054u}) {
        Volume v = small;
        v.tail = tail;
        seeds.Add("signature-" + std::to_string(tail + 11) + "-before-end", {v, Volume(), Volume()});
    }
    variant("no-signature", [](Volume* v) { v[0].trailer = false; });
    variant("signature-without-offset", [](Volume* v) {
        v[0].trailer = false;
        v[0].body += std::string(reader_input::kSignature, 7) + "\x04";
    });
    variant("two-signatures", [](Volume* v) {
        v[0].body += std::string(reader_input::kSignature, 7) + reader_input::Le32(v[0].lead + 4);
    });
    // First-entry offsets: below 4 in volume 1, one off, past 2^31.
    variant("offset-below-4", [](Volume* v) {
        v[0].lead = 0;
        v[0].delta = -2;
        v[0].body = std::string(2100, '\0') + v[0].body;
    });
    variant("offset-one-short", [](Volume* v) { v[0].delta = -1; });
    variant("offset-one-long", [](Volume* v) { v[0].delta = 1; });
    variant("offset-past-2-31", [](Volume* v) {
        v[0].trailer = false;
        v[0].body += std::string(reader_input::kSignature, 7) + reader_input::Le32(0x80000002u);
    });
    variant("required-size-cut", [](Volume* v) {
        v[0].body = v[0].body.substr(0, 2);
        v[0].delta = 11;  // the field's last two bytes would lie past the end
    });
    // A header cut short at each field by the trailer.
    std::string cut = Header(0, "A.TXT", 10);
    for (size_t keep : {1, 2, 3, 5, 8, 9, 12, 15})
        seeds.Add("header-cut-" + std::to_string(keep),
                  {One(File("SETUP.EXE", "setup") + cut.substr(0, keep)), Volume(), Volume()});
    seeds.Add("data-past-the-end", {One(Header(0, "SETUP.EXE", 5000) + "short"), Volume(), Volume()});
    seeds.Add("negative-size", {One(Header(0, "A.TXT", -1) + "x"), Volume(), Volume()});
    seeds.Add("size-0", {One(File("SETUP.EXE", "")), Volume(), Volume()});
    // Names: not plain, lengths out of range, devices, trailing dots.
    for (const std::string& name :
         {std::string("."), std::string(".."), std::string("A\\B"), std::string("A/B"), std::string("C:X"),
          std::string("A\0B", 3), std::string("NUL"), std::string("con"), std::string("COM1"),
          std::string("lpt9.x"), std::string("NUL .txt"), std::string("README."), std::string("README "),
          std::string("A<B"), std::string("\x01" "A"), std::string(248, 'N'), std::string(260, 'N')})
        seeds.Add("name", {One(File("SETUP.EXE", "s") + File(name, "x")), Volume(), Volume()});
    for (unsigned length : {0u, 261u, 0xFFFFu}) {
        std::string bad = std::string(1, '\0') + Le16(length) + std::string(length > 300 ? 300 : length, 'N');
        seeds.Add("name-length-" + std::to_string(length), {One(bad), Volume(), Volume()});
    }
    // Volume links: missing, too short, back to volume 1 (either case),
    // to itself, as the first entry, duplicate names across volumes.
    Volume linking = One(File("SETUP.EXE", "setup") + Link("PACKAGE.V02"));
    seeds.Add("link-missing", {linking, Volume(), Volume()});
    Volume tiny;
    tiny.body = "short";
    seeds.Add("link-too-short", {linking, tiny, Volume()});
    seeds.Add("link-back", {linking, Later(Link("PACKAGE.EXE")), Volume()});
    seeds.Add("link-back-case", {linking, Later(Link("package.exe")), Volume()});
    seeds.Add("link-to-itself", {linking, Later(Link("PACKAGE.V02")), Volume()});
    seeds.Add("link-first", {One(Link("PACKAGE.V02")), Later(File("SETUP.EXE", "s")), Volume()});
    seeds.Add("link-chain", {linking, Later(File("B.TXT", "b") + Link("PACKAGE.V03")), Later(File("C.TXT", "c"))});
    seeds.Add("link-offset-0", {linking, [] {
                                    Volume v = Later(File("B.TXT", std::string(2100, 'b')));
                                    v.lead = 0;
                                    return v;
                                }(),
                                Volume()});
    // A link whose name does not fit beside the program's directory.
    seeds.Add("link-name-too-long", {One(File("SETUP.EXE", "s") + Link(std::string(259, 'L'))), Volume(), Volume()});
    seeds.Add("duplicate", {One(File("A.TXT", "1") + File("A.TXT", "2")), Volume(), Volume()});
    seeds.Add("duplicate-case", {One(File("A.TXT", "1") + File("a.txt", "2")), Volume(), Volume()});
    seeds.Add("duplicate-across", {linking, Later(File("SETUP.EXE", "again")), Volume()});
    std::cout << "reader seeds: " << seeds.count << " in " << out << "\n";
}

void ProfileSeeds(const std::string& out) {
    mkdir(out.c_str(), 0755);
    // Each seed: the section name and key with their length bytes, then the file.
    auto seed = [](const std::string& section, const std::string& key, const std::string& text) {
        return std::string(1, static_cast<char>(section.size())) + section +
               std::string(1, static_cast<char>(key.size())) + key + text;
    };
    const std::vector<std::string> texts = {
        "[Loader]\r\nActive=1\r\n",
        "[Loader]\nActive=0\n",
        "[Other]\r\nA=1\r\n\r\n[Loader]\r\nActive=1\r\nMore=x\r\n\r\n[After]\r\nB=2\r\n",
        "; comment\r\n[loader]\r\n  Active = \"42\" \r\n[LOADER]\r\nActive=7\r\n",
        "[Loader]\r\nActive=-3",
        "[ Loader ]\r\nActive=+12abc\r\n[Loader\r\nActive=9\r\n",
        "no section\r\nActive=5\r\n[Loader]x\r\nActive=4294967297\r\n",
        "[Loader]\rActive=1\r[Next]\r",
        "[Loader]]\r\n=empty key\r\nActive\r\n[]\r\n[ ]\r\nActive=2\r\n",
        "",
    };
    int count = 0;
    for (const std::string& text : texts) {
        WriteFile(out + "/" + std::to_string(++count), seed("Loader", "Active", text));
        WriteFile(out + "/" + std::to_string(++count), seed(" loader", "ACTIVE ", text));
    }
    WriteFile(out + "/" + std::to_string(++count), seed("Lo\nader", "Active", texts[0]));
    WriteFile(out + "/" + std::to_string(++count), seed("", "", texts[8]));
    std::cout << "profile seeds: " << count << " in " << out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string what = argc > 1 ? argv[1] : "";
        if (what == "reader" && argc == 5) {
            ReaderSeeds(argv[2], argv[3], argv[4]);
        } else if (what == "profile" && argc == 3) {
            ProfileSeeds(argv[2]);
        } else {
            std::cerr << "usage: make_seeds reader OUT INSTSET SCRATCH | make_seeds profile OUT\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
