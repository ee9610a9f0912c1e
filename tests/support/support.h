#pragma once
// Test support: fakes of what the tests must control (server, printer, channels).
