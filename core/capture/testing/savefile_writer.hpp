/*
 * Writes the frames through a dead pcap handle, which has no capture behind it and only gives the
 * dumper its link type and snapshot length.
 */
#pragma once

// Test-only: writes frames to a libpcap savefile of the given link type.

#include <pcap/pcap.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/packet/testing/byte_writer.hpp"

namespace nerit::capture::testing {

inline void write_savefile(const std::string& path, int dlt, const std::vector<packet::testing::ByteVector>& frames) {
    pcap_t* dead = pcap_open_dead(dlt, 65535);
    if (dead == nullptr) throw std::runtime_error("pcap_open_dead failed");
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (dumper == nullptr) {
        // Nothing else owns the handle, so it is closed before the throw.
        pcap_close(dead);
        throw std::runtime_error("pcap_dump_open failed");
    }
    for (const auto& frame : frames) {
        pcap_pkthdr header{};
        header.caplen = static_cast<bpf_u_int32>(frame.size());
        // Equal lengths mark the frame as stored whole, not cut short.
        header.len = header.caplen;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
}

}  // namespace nerit::capture::testing
