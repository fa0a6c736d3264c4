// While it lives, no serial port of the test machine takes part in scans, port probes or
// connection tests: the port map is empty, and `Map` puts a pseudo-terminal on a COM port.
// The previous map comes back afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meters/transport/PortMap.h"

namespace kestrion::test {

class CScopedSerialPorts {
public:
    CScopedSerialPorts() : previous_(ActivePortMap()) { SetActivePortMap(CPortMap{}); }
    ~CScopedSerialPorts() { SetActivePortMap(previous_); }
    CScopedSerialPorts(const CScopedSerialPorts&) = delete;
    CScopedSerialPorts& operator=(const CScopedSerialPorts&) = delete;

    void Map(int port, const std::string& path) {
        CPortMap map = ActivePortMap();
        map.Set(port, path);
        SetActivePortMap(map);
    }

private:
    CPortMap previous_;
};

}  // namespace kestrion::test
