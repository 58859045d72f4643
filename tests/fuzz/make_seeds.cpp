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
#include <zlib.h>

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

// ------------------------------------------------------ signed packages
//
// A signed Windows package is volume 1 of a PE program with the
// certificate table appended after the set; it goes into the input whole
// (see reader_input.h).

const size_t kPeHeader = 0x80;                  // e_lfanew: after the DOS header and stub
const size_t kOptionalSizeAt = kPeHeader + 20;  // in the COFF header
const size_t kOptionalHeader = kPeHeader + 24;  // after "PE\0\0" and the COFF header

size_t OptionalSize(bool plus) { return plus ? 240 : 224; }
size_t DirectoryCountAt(bool plus) { return kOptionalHeader + (plus ? 108 : 92); }
size_t SecurityEntryAt(bool plus) { return DirectoryCountAt(plus) + 4 + 4 * 8; }
size_t HeadersEnd(bool plus) { return kOptionalHeader + OptionalSize(plus); }

void Put16(std::string* bytes, size_t at, unsigned value) { bytes->replace(at, 2, Le16(value)); }
void Put32(std::string* bytes, size_t at, uint32_t value) { bytes->replace(at, 4, reader_input::Le32(value)); }

// A small Windows program as a linker lays one out: DOS header, PE header,
// optional header (PE32+ or PE32) with 16 data directories, one section of
// 512 bytes; `size` bytes (at least 1024), the rest of the section zero.
std::string PeProgram(bool plus, size_t size) {
    std::string pe(size, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    Put32(&pe, 0x3C, kPeHeader);
    pe.replace(kPeHeader, 4, std::string("PE\0\0", 4));
    Put16(&pe, kPeHeader + 4, plus ? 0x8664 : 0x014C);  // machine
    Put16(&pe, kPeHeader + 6, 1);                       // sections
    Put16(&pe, kOptionalSizeAt, static_cast<unsigned>(OptionalSize(plus)));
    Put16(&pe, kPeHeader + 22, plus ? 0x0022 : 0x0102);  // executable
    const size_t o = kOptionalHeader;
    Put16(&pe, o, plus ? 0x20B : 0x10B);
    Put32(&pe, o + 16, 0x1000);  // entry point
    if (plus) {
        Put32(&pe, o + 24, 0x40000000);  // image base 0x140000000
        Put32(&pe, o + 28, 0x1);
    } else {
        Put32(&pe, o + 28, 0x400000);
    }
    Put32(&pe, o + 32, 0x1000);  // section alignment
    Put32(&pe, o + 36, 512);     // file alignment
    Put16(&pe, o + 40, 6);       // operating system version
    Put16(&pe, o + 48, 6);       // subsystem version
    Put32(&pe, o + 56, 0x2000);  // size of image
    Put32(&pe, o + 60, 512);     // size of headers
    Put16(&pe, o + 68, 2);       // Windows GUI
    Put32(&pe, DirectoryCountAt(plus), 16);
    const size_t section = HeadersEnd(plus);
    pe.replace(section, 8, std::string(".text\0\0\0", 8));
    Put32(&pe, section + 8, 0x1000);       // virtual size
    Put32(&pe, section + 12, 0x1000);      // virtual address
    Put32(&pe, section + 16, 512);         // raw size
    Put32(&pe, section + 20, 512);         // raw data
    Put32(&pe, section + 36, 0x60000020);  // code, readable, executable
    pe[512] = static_cast<char>(0xC3);     // ret
    return pe;
}

// What a signing tool stores in an entry, `size` bytes: the outer DER
// shape of a PKCS#7 SignedData (SEQUENCE, its content type, [0]) where it
// fits, then filler standing for the certificates and the signature.
std::string SignedData(size_t size) {
    auto length = [](size_t n) { return std::string{'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; };
    const std::string oid = "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02";  // 1.2.840.113549.1.7.2
    std::string s;
    if (size >= 4 + oid.size() + 4) s = "\x30" + length(size - 4) + oid + "\xa0" + length(size - 4 - oid.size() - 4);
    for (size_t i = s.size(); i < size; ++i) s += static_cast<char>('a' + i * 7 % 26);
    return s;
}

// One entry of a certificate table: length, revision, type, `dataSize`
// bytes, padded to eight bytes unless `padded` is false.
std::string CertificateEntry(size_t dataSize, unsigned revision = 0x0200, unsigned type = 2, bool padded = true) {
    std::string entry =
        reader_input::Le32(static_cast<uint32_t>(8 + dataSize)) + Le16(revision) + Le16(type) + SignedData(dataSize);
    if (padded) entry.append((8 - entry.size() % 8) % 8, '\0');
    return entry;
}

// The table osslsigncode writes with the tests' chain of three
// certificates: one entry of 2960 bytes, more than the trailer window, so
// that only a table the reader honours leaves the trailer in reach.
const std::string kTable = CertificateEntry(2952);

// `volume` signed: zero bytes up to a multiple of 8 (or `pad` of them),
// then `table`, which the security directory names.
std::string Sign(const std::string& volume, const std::string& table, bool plus, int pad = -1) {
    std::string bytes = volume + std::string(pad >= 0 ? static_cast<size_t>(pad) : (8 - volume.size() % 8) % 8, '\0');
    Put32(&bytes, SecurityEntryAt(plus), static_cast<uint32_t>(bytes.size()));
    Put32(&bytes, SecurityEntryAt(plus) + 4, static_cast<uint32_t>(table.size()));
    return bytes + table;
}

// A whole volume 1 in the input form.
Volume Whole(const std::string& bytes) {
    if (bytes.size() > 0xFFFF) throw std::runtime_error("volume too long for the input form");
    Volume v;
    v.body = bytes;
    return v;
}

// ----------------------------------------------------------- the corpora

// A volume 1 of a PE32+ program whose trailer's signature starts at a
// position of the given remainder modulo 8, more than the trailer window
// into the file; `cutOffset`: only three bytes of the offset follow it.
// Then `after` zero bytes.
std::string TrailerAt(size_t remainder, size_t after, bool cutOffset = false) {
    const std::string entries = File("SETUP.EXE", "setup");
    size_t stub = 2100;
    while ((stub + 4 + entries.size()) % 8 != remainder) ++stub;
    std::string trailer =
        std::string(reader_input::kSignature, 7) + reader_input::Le32(static_cast<uint32_t>(stub + 4));
    if (cutOffset) trailer.resize(10);
    return PeProgram(true, stub) + reader_input::Le32(100) + entries + trailer + std::string(after, '\0');
}

// A set with folders (the manifest's flag 1, names as paths, an empty
// folder's entry of kind 2), and the same with a component "..", and with
// the flag cleared (folder names where a set says it has none).
void FolderSeeds(Seeds* seeds, const std::string& instset, const std::string& scratch) {
    for (const char* d : {"/tree", "/tree/BIN", "/tree/EMPTY"}) mkdir((scratch + d).c_str(), 0700);
    WriteFile(scratch + "/tree/BIN/TOOL.EXE", "tool");
    WriteFile(scratch + "/tree/a.txt", "a");
    const std::string set = scratch + "/folders";
    mkdir(set.c_str(), 0700);
    Run({instset, "create", "--force", "--mtime", "820454400", "-o", set + "/PACKAGE.EXE", "--stub", scratch + "/stub",
         "setup.sh=" + scratch + "/setup.sh", "product=" + scratch + "/tree"});
    const std::string one = ReadFile(set + "/PACKAGE.EXE");
    seeds->Add("folders", {Whole(one), Volume(), Volume()});
    std::string climbing = one;
    for (size_t at = climbing.find("product\\BIN"); at != std::string::npos; at = climbing.find("product\\BIN", at))
        climbing.replace(at, 11, "product\\..\\");
    seeds->Add("folders-dotdot", {Whole(climbing), Volume(), Volume()});
    std::string unflagged = one;
    const size_t trailer = one.rfind(std::string(reader_input::kSignature, 7));
    unflagged[Le32At(one, trailer + 7) - 4 - 16 + 6] = '\0';
    seeds->Add("folders-no-flag", {Whole(unflagged), Volume(), Volume()});
}

// A set with compressed files (the manifest's flag 2, entries of kind 3: an
// extracted size and a zlib stream), and the same with its last entry's
// stream corrupt, cut short, a bomb (a stream of 60,000 zero bytes recorded
// as 100), and with the flag cleared (kind 3 where a set says it has none).
void CompressedSeeds(Seeds* seeds, const std::string& instset, const std::string& scratch) {
    mkdir((scratch + "/packed").c_str(), 0700);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the read-me\n";
    WriteFile(scratch + "/packed/Z.TXT", text);
    const std::string set = scratch + "/compressed";
    mkdir(set.c_str(), 0700);
    Run({instset, "create", "--force", "--compress", "--mtime", "820454400", "-o", set + "/PACKAGE.EXE", "--stub",
         scratch + "/stub", "setup.sh=" + scratch + "/setup.sh", "product\\Z.TXT=" + scratch + "/packed/Z.TXT"});
    const std::string one = ReadFile(set + "/PACKAGE.EXE");
    seeds->Add("compressed", {Whole(one), Volume(), Volume()});
    // The last entry's data replaced, its header's and record's sizes too.
    const std::string name = std::string("\x0d\x00product\\Z.TXT", 15);
    const size_t record = one.find(name);
    const size_t header = one.find(name, record + 1);
    if (header == std::string::npos) throw std::runtime_error("no compressed entry in the set made");
    const size_t data = header + name.size() + 8;
    const size_t trailer = one.rfind(std::string(reader_input::kSignature, 7));
    const std::string stream = one.substr(data + 4, trailer - data - 4);
    auto withData = [&](uint32_t extracted, const std::string& bytes) {
        std::string out = one.substr(0, data) + reader_input::Le32(extracted) + bytes + one.substr(trailer);
        const std::string size = reader_input::Le32(static_cast<uint32_t>(4 + bytes.size()));
        out.replace(header + name.size(), 4, size);
        out.replace(record + name.size(), 4, size);
        out.replace(record + name.size() + 8, 4, reader_input::Le32(extracted));
        return out;
    };
    const uint32_t n = Le32At(one, data);
    std::string corrupt = stream;
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 8; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    seeds->Add("compressed-corrupt", {Whole(withData(n, corrupt)), Volume(), Volume()});
    seeds->Add("compressed-cut", {Whole(withData(n, stream.substr(0, stream.size() / 2))), Volume(), Volume()});
    seeds->Add("compressed-longer", {Whole(withData(n - 1, stream)), Volume(), Volume()});
    const std::string zeros(60000, '\0');
    uLongf length = compressBound(static_cast<uLong>(zeros.size()));
    std::string bomb(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&bomb[0]), &length, reinterpret_cast<const Bytef*>(zeros.data()),
              static_cast<uLong>(zeros.size()), 9);
    bomb.resize(length);
    seeds->Add("compressed-bomb", {Whole(withData(100, bomb)), Volume(), Volume()});
    std::string unflagged = one;
    unflagged[Le32At(one, trailer + 7) - 4 - 16 + 6] = '\x01';  // folders only
    seeds->Add("compressed-no-flag", {Whole(unflagged), Volume(), Volume()});
}

// Sets with a manifest, whose volume 1 goes whole into the input (the mark
// follows the trailer, the footer and records lie in the program image's
// part), and each of its parts damaged.
void ManifestSeeds(Seeds* seeds, const std::string& instset, const std::string& scratch) {
    const std::string stub = scratch + "/stub";
    std::string one = CreateSet(instset, scratch, "manifest-one-volume", stub, {}, {"setup.sh", "readme.txt", "data.bin"})[0];
    seeds->Add("manifest-one-volume", {Whole(one), Volume(), Volume()});
    std::vector<std::string> three = CreateSet(instset, scratch, "manifest-three-volumes", stub, {"--volume-size", "3k"},
                                               {"setup.sh", "part1", "part2", "part3"});
    if (three.size() != 3) throw std::runtime_error("the manifest set of three volumes has " + std::to_string(three.size()));
    seeds->Add("manifest-three-volumes",
               {Whole(three[0]), FromVolumeFile(three[1], false), FromVolumeFile(three[2], false)});

    // Where the parts lie: the trailer is the last signature, the footer
    // the 16 bytes before the required-size field, the body before it.
    const size_t trailer = one.rfind(std::string(reader_input::kSignature, 7));
    const size_t firstEntry = Le32At(one, trailer + 7);
    const size_t footer = firstEntry - 4 - 16;
    const size_t body = footer - Le32At(one, footer);
    const size_t record = body + 4;  // the first: volume, kind, name length, name "setup.sh"
    auto damaged = [&](const std::string& name, size_t at, const std::string& bytes) {
        std::string v = one;
        v.replace(at, bytes.size(), bytes);
        seeds->Add("manifest-" + name, {Whole(v), Volume(), Volume()});
    };
    auto flipped = [&](const std::string& name, size_t at) {
        damaged(name, at, std::string(1, static_cast<char>(one[at] ^ 0x01)));
    };
    flipped("data-byte", trailer - 1);
    flipped("footer-magic", footer + 8);
    flipped("mark", trailer + 11);
    damaged("version-2", footer + 4, Le16(2));
    damaged("flags-1", footer + 6, Le16(1));
    damaged("length-past-the-image", footer, reader_input::Le32(static_cast<uint32_t>(footer + 1)));
    damaged("length-3", footer, reader_input::Le32(3));
    damaged("count-0", body, reader_input::Le32(0));
    damaged("count-too-large", body, reader_input::Le32(0x7FFFFFFF));
    damaged("count-one-less", body, reader_input::Le32(Le32At(one, body) - 1));
    flipped("record-volume", record);
    flipped("record-kind", record + 2);
    damaged("record-name-length-0", record + 3, Le16(0));
    damaged("record-name-length-261", record + 3, Le16(261));
    flipped("record-name", record + 5);
    flipped("record-size", record + 5 + 8);
    flipped("record-time", record + 5 + 8 + 4);
    flipped("record-hash", record + 5 + 8 + 8);
}

// Signed packages of a PE32+ and a PE32 stub, and their headers, security
// directory and table damaged in each field the reader bounds.
void SignedSeeds(Seeds* seeds, const std::string& instset, const std::string& scratch) {
    auto add = [&](const std::string& name, const std::string& volume1) {
        seeds->Add(name, {Whole(volume1), Volume(), Volume()});
    };
    // Volume 1 as instset create writes it for a PE stub: a multiple of 8
    // bytes long, more than the trailer window before the table.
    std::string plain[2];  // [0] of the PE32 stub, [1] of the PE32+ stub
    for (bool plus : {false, true}) {
        std::string name = plus ? "pe32plus" : "pe32";
        WriteFile(scratch + "/" + name + ".exe", PeProgram(plus, 1024));
        plain[plus] = CreateSet(instset, scratch, name, scratch + "/" + name + ".exe", {},
                                {"setup.sh", "readme.txt", "part1"})[0];
    }
    const std::string base[2] = {Sign(plain[0], kTable, false), Sign(plain[1], kTable, true)};
    add("signed-pe32", base[0]);
    add("signed-pe32plus", base[1]);
    add("unsigned-pe32plus", plain[1]);
    std::vector<std::string> two = CreateSet(instset, scratch, "pe32plus-two-volumes", scratch + "/pe32plus.exe",
                                             {"--volume-size", "3k"}, {"setup.sh", "part1", "part2", "part3"});
    if (two.size() != 2) throw std::runtime_error("the signed set of two volumes has " + std::to_string(two.size()));
    seeds->Add("signed-two-volumes", {Whole(Sign(two[0], kTable, true)), FromVolumeFile(two[1], false), Volume()});
    // Tables honoured too: entries padded to eight bytes, the last one
    // unpadded, eight entries of revision 1 and every type.
    add("signed-two-entries", Sign(plain[1], CertificateEntry(2950) + CertificateEntry(100), true));
    add("signed-last-entry-unpadded", Sign(plain[1], kTable + CertificateEntry(3, 0x0200, 2, false), true));
    std::string eight;
    for (unsigned i = 0; i < 8; ++i) eight += CertificateEntry(400, 0x0100, 1 + i % 4);
    add("signed-eight-entries", Sign(plain[1], eight, true));

    // The headers, in either layout: the DOS header too short or not one,
    // the PE header's offset out of range, its signature, the optional
    // header's magic and size, the count of data directories.
    for (bool plus : {false, true}) {
        const std::string& b = base[plus];
        const std::string layout = plus ? "pe32plus-" : "pe32-";
        auto patched = [&](const std::string& name, size_t at, const std::string& bytes) {
            std::string damaged = b;
            damaged.replace(at, bytes.size(), bytes);
            add(layout + name, damaged);
        };
        auto patched16 = [&](const std::string& name, size_t at, unsigned v) { patched(name, at, Le16(v)); };
        auto patched32 = [&](const std::string& name, size_t at, size_t v) {
            patched(name, at, reader_input::Le32(static_cast<uint32_t>(v)));
        };
        const size_t securityEnd = (plus ? 112 : 96) + 5 * 8;  // in the optional header
        add(layout + "dos-header-cut", b.substr(0, 63));
        patched("no-mz", 0, "Mz");
        patched32("pe-offset-0", 0x3C, 0);
        patched32("pe-offset-past-the-end", 0x3C, 0x7FFFFFF0);
        patched32("pe-offset-2-32-minus-1", 0x3C, 0xFFFFFFFF);
        patched32("pe-offset-magic-cut", 0x3C, b.size() - 25);  // the magic's last byte past the end
        patched("pe-signature", kPeHeader, std::string("PE\0\1", 4));
        patched16("magic-rom", kOptionalHeader, 0x107);
        patched16("magic-other-layout", kOptionalHeader, plus ? 0x10B : 0x20B);
        patched16("optional-size-0", kOptionalSizeAt, 0);
        patched16("optional-size-one-short", kOptionalSizeAt, static_cast<unsigned>(securityEnd - 1));
        patched16("optional-size-just-enough", kOptionalSizeAt, static_cast<unsigned>(securityEnd));
        patched16("optional-size-max", kOptionalSizeAt, 0xFFFF);  // past the table's start
        add(layout + "headers-cut-in-security-entry", b.substr(0, SecurityEntryAt(plus) + 4));
        patched32("directories-0", DirectoryCountAt(plus), 0);
        patched32("directories-4", DirectoryCountAt(plus), 4);
        patched32("directories-5", DirectoryCountAt(plus), 5);
        patched32("directories-max", DirectoryCountAt(plus), 0xFFFFFFFF);
    }

    // The security directory: no table, one that starts or ends elsewhere,
    // one not on an eight-byte boundary, too small, bytes after it, one
    // that covers the headers.
    const std::string& b = base[1];
    const size_t t = b.size() - kTable.size();  // where the table starts
    const size_t s = kTable.size();
    const size_t security = SecurityEntryAt(true);
    auto patched = [&](const std::string& name, const std::string& bytes, size_t at, const std::string& with) {
        std::string damaged = bytes;
        damaged.replace(at, with.size(), with);
        add(name, damaged);
    };
    auto directory = [&](size_t offset, size_t size) {
        return reader_input::Le32(static_cast<uint32_t>(offset)) + reader_input::Le32(static_cast<uint32_t>(size));
    };
    patched("directory-none", b, security, directory(0, 0));
    patched("directory-offset-0", b, security, directory(0, s));
    patched("directory-starts-early", b, security, directory(t - 8, s));
    patched("directory-starts-late", b, security, directory(t + 8, s - 8));
    patched("directory-ends-early", b, security, directory(t, s - 8));
    patched("directory-ends-late", b, security, directory(t, s + 8));
    patched("directory-size-4", b, security, directory(t, 4));
    add("table-not-aligned", Sign(plain[1], kTable, true, 4));
    add("bytes-after-the-table", b + std::string(8, '\0'));
    patched("directory-in-dos-header", b, security, directory(8, b.size() - 8));
    // A sound entry header in the optional header's last directory,
    // spanning the rest of the file.
    const size_t inHeaders = HeadersEnd(true) - 8;
    std::string overlapping = b;
    overlapping.replace(security, 8, directory(inHeaders, b.size() - inHeaders));
    patched("directory-overlapping-optional-header", overlapping, inHeaders,
            reader_input::Le32(static_cast<uint32_t>(b.size() - inHeaders)) + Le16(0x0200) + Le16(2));

    // The entries: lengths out of range or leaving the table unfilled,
    // revisions and types not known, too many, a rest too short for an
    // entry header, padding past the end, a second entry damaged.
    patched("entry-length-0", b, t, reader_input::Le32(0));
    patched("entry-length-7", b, t, reader_input::Le32(7));
    patched("entry-length-past-the-table", b, t, reader_input::Le32(static_cast<uint32_t>(s + 8)));
    patched("entry-length-leaves-a-rest", b, t, reader_input::Le32(static_cast<uint32_t>(s - 16)));
    patched("entry-revision-0", b, t + 4, Le16(0));
    patched("entry-revision-0x0201", b, t + 4, Le16(0x0201));
    patched("entry-type-0", b, t + 6, Le16(0));
    patched("entry-type-5", b, t + 6, Le16(5));
    add("nine-entries", Sign(plain[1], eight + CertificateEntry(400), true));
    add("rest-shorter-than-an-entry", Sign(plain[1], kTable + std::string(4, '\0'), true));
    add("padding-past-the-end", Sign(plain[1], kTable + CertificateEntry(5, 0x0200, 2, false) + '\0', true));
    add("second-entry-type-0", Sign(plain[1], CertificateEntry(100) + CertificateEntry(2952, 0x0200, 0), true));

    // The trailer window before the table: the signature at its first
    // byte and one before it, the offset cut by the table, a table that
    // starts less than the window into the file. (The window lies before
    // any table the reader honours, however small.)
    const std::string small = CertificateEntry(200);
    add("trailer-at-window-start", Sign(TrailerAt(0, 2053), small, true));
    add("trailer-before-window", Sign(TrailerAt(7, 2054), small, true));
    add("trailer-offset-cut-by-table", Sign(TrailerAt(6, 0, true), small, true));
    add("table-before-window-end",
        Sign(PeProgram(true, 1024) + reader_input::Le32(100) + File("SETUP.EXE", "setup") +
                 std::string(reader_input::kSignature, 7) + reader_input::Le32(1028),
             kTable, true));
}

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
    // Without a manifest: the trailer is the last 11 bytes of each volume,
    // as the input form writes it (the sets with one follow below).
    std::vector<Made> sets = {
        {"one-volume", {"--no-manifest"}, {"setup.sh", "readme.txt", "data.bin"}},
        {"three-volumes", {"--no-manifest", "--volume-size", "3k"}, {"setup.sh", "part1", "part2", "part3"}},
        {"empty-files", {"--no-manifest"}, {"setup.sh", "empty1", "empty2"}},
        {"required-zero", {"--no-manifest", "--required", "0"}, {"setup.sh", "readme.txt"}},
        {"many-small", {"--no-manifest"}, manySmall},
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
    SignedSeeds(&seeds, instset, scratch);
    ManifestSeeds(&seeds, instset, scratch);
    FolderSeeds(&seeds, instset, scratch);
    CompressedSeeds(&seeds, instset, scratch);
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
        "[A]\r\na=1\r[Loader]\nActive=1\n\r[B]\r\r\nb=2\n\r",  // every line end, mixed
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
