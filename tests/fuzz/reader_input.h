// The reader fuzzer's input: a fixed header that places up to three volumes
// and, if asked, writes each volume's trailer, then the volumes' bodies.
//
//   byte 0        flags: bit i set -> volume i+1 gets a sound trailer
//   then for each of volumes 1, 2, 3 (7 bytes each):
//     u16 length  body bytes of this volume (volume 3: the rest, ignored)
//     u16 lead    filler bytes before the body (masked to 0..8191)
//     u16 tail    filler bytes after the trailer (masked to 0..4095)
//     i8  delta   added to the sound first-entry offset
//   then the bodies, back to back.
//
// A volume is filler(lead) | body | trailer if flagged | filler(tail). The
// trailer's first-entry offset is lead + 4 + delta in volume 1 (the body
// starts with the required-size field) and lead + delta later. So a small
// input makes volumes of any size the trailer search needs, the fuzzer
// mutates entries without having to find the signature and a sound offset
// first, and with a flag clear it can still write a trailer of its own.
// A volume with nothing in it (no body, lead, tail or trailer) is not
// written at all: a missing volume.
//
// A signed Windows package's volume 1 (a PE program, the set, then the
// certificate table that signing appends) is a body alone, its trailer
// among its bytes and the flag clear: no lead, so that the program's
// headers start the file, and no tail, so that the table ends it. The
// reader takes the table's place from those headers before it looks for
// the trailer, so mutations of the body reach every header field and
// table entry it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reader_input {

const int kVolumes = 3;
const size_t kHeaderLength = 1 + 7 * kVolumes;
const unsigned kLeadMask = 0x1FFF;
const unsigned kTailMask = 0x0FFF;
const char kFiller = 0;  // holds no signature byte
const char kSignature[] = {'K', 'R', 'V', 'S', 'I', 'G', '\0'};

struct Volume {
    bool trailer = false;
    std::string body;
    unsigned lead = 0;
    unsigned tail = 0;
    int delta = 0;
};

inline void PutLe16(std::string* out, unsigned value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline std::string Le32(uint32_t value) {
    std::string s(4, '\0');
    for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
}

// The input bytes for the given volumes (the generator's side).
inline std::string Encode(const Volume (&volumes)[kVolumes]) {
    std::string out(1, '\0');
    for (int i = 0; i < kVolumes; ++i) {
        if (volumes[i].trailer) out[0] = static_cast<char>(out[0] | (1 << i));
        PutLe16(&out, static_cast<unsigned>(volumes[i].body.size()));
        PutLe16(&out, volumes[i].lead);
        PutLe16(&out, volumes[i].tail);
        out.push_back(static_cast<char>(static_cast<int8_t>(volumes[i].delta)));
    }
    for (const Volume& v : volumes) out += v.body;
    return out;
}

// The volumes an input describes (the target's side). Missing header bytes
// count as 0; body lengths are cut to what the input holds.
inline void Decode(const uint8_t* data, size_t size, Volume (&volumes)[kVolumes]) {
    uint8_t header[kHeaderLength] = {};
    size_t headerBytes = size < kHeaderLength ? size : kHeaderLength;
    for (size_t i = 0; i < headerBytes; ++i) header[i] = data[i];
    const uint8_t* body = data + headerBytes;
    size_t left = size - headerBytes;
    for (int i = 0; i < kVolumes; ++i) {
        const uint8_t* h = header + 1 + 7 * i;
        Volume& v = volumes[i];
        v.trailer = (header[0] >> i & 1) != 0;
        size_t length = static_cast<size_t>(h[0] | h[1] << 8);
        if (i == kVolumes - 1 || length > left) length = left;
        v.body.assign(reinterpret_cast<const char*>(body), length);
        body += length;
        left -= length;
        v.lead = static_cast<unsigned>(h[2] | h[3] << 8) & kLeadMask;
        v.tail = static_cast<unsigned>(h[4] | h[5] << 8) & kTailMask;
        v.delta = static_cast<int8_t>(h[6]);
    }
}

// The bytes of volume `index` (0 for volume 1); empty when it is not to be
// written.
inline std::string VolumeBytes(const Volume& v, int index) {
    if (!v.trailer && v.body.empty() && v.lead == 0 && v.tail == 0) return std::string();
    std::string out(v.lead, kFiller);
    out += v.body;
    if (v.trailer) {
        int64_t offset = static_cast<int64_t>(v.lead) + (index == 0 ? 4 : 0) + v.delta;
        out.append(kSignature, sizeof kSignature);
        out += Le32(static_cast<uint32_t>(offset));
    }
    out.append(v.tail, kFiller);
    return out;
}

}  // namespace reader_input
