#pragma once
// A stand-in for the engine's embedding interface and for the nine plug-ins' registration
// functions, so the host's own code runs without an engine: it records what the host asks
// for, and tests choose the monitor's DPI, failures and which messages the engine claims.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct Record {
    // Set by tests.
    unsigned int dpi = 96;
    bool failEngine = false;
    bool failController = false;
    std::map<unsigned int, intptr_t> claimedMessages;  // the engine answers these itself

    // Recorded.
    std::u16string assetsPath;
    std::u16string icuDataPath;
    std::u16string libraryPath;
    std::vector<std::string> arguments;
    int controllerWidth = 0;
    int controllerHeight = 0;
    int controllersDestroyed = 0;
    int forceRedraws = 0;
    int fontReloads = 0;
    std::vector<std::string> registrarNames;
    std::vector<std::pair<std::string, std::string>> registrations;  // function, registrar
    QPointer<QWidget> view;
    void (*frameCallback)(void*) = nullptr;
    void* frameData = nullptr;
};

Record& record();
// Back to a new record; deletes a view still held.
void reset();
// The engine draws a frame: runs the callback waiting for it, if any. False when none waited.
bool drawFrame();

}  // namespace standin
