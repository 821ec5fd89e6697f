#pragma once

// Shared set-up of the tests that reach the maker's site from the main window (about box,
// version menu): the fake web server as the maker's host for the whole class, and per test a
// temporary program directory and scripted desktop services with two printers.

#include <memory>

#include "common/FakeWebServer.h"
#include "common/ScriptedDesktop.h"
#include "common/TempProgramDir.h"
#include "core/MakerWebSite.h"
#include "ui/FfrmImpressaoAR.h"

class MakerSiteFixture {
  public:
    std::unique_ptr<FakeWebServer> web;
    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;

    void startServer() {
        web = std::make_unique<FakeWebServer>();
        core::setMakerWebHostOverride(web->baseUrl());
    }
    void stopServer() {
        core::setMakerWebHostOverride({});
        web.reset();
    }

    void setUp() {
        dir = std::make_unique<TempProgramDir>();
        desktop = std::make_unique<ScriptedDesktop>();
        desktop->printers = {"Zebra", "Laser"};
        web->clearRequests();
    }
    // The main window creates the AR window on demand; it outlives the main window.
    void tearDown() {
        delete FrmImpressaoAR;
        desktop.reset();
        dir.reset();
    }
};
