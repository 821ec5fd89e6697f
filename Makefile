BUILD ?= build
JOBS ?= $(shell nproc)
JOB ?=
# Extra CMake settings, e.g. CMAKE_ARGS='-DMAKER_WEB_HOST=http://host' (kept in the build's cache).
CMAKE_ARGS ?=
# Where `make install` puts the program (PREFIX/lib/printcenter), its desktop entry and the
# .qrx type (PREFIX/share). The program directory holds the settings: choose a prefix that the
# program's users can write.
PREFIX ?= $(HOME)/.local

.PHONY: deps configure build run test bench install clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program only and starts it; JOB=path/to/job.qrx hands it a job as the open-with
# request. The display and the job are checked first, before anything is installed or built.
run:
	bash scripts/run-program.sh --check $(JOB)
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target printcenter
	bash scripts/run-program.sh $(BUILD)/src/app/printcenter $(JOB)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target printcenter
	cmake --install $(BUILD) --prefix "$(PREFIX)"
	-update-mime-database "$(PREFIX)/share/mime"
	-update-desktop-database "$(PREFIX)/share/applications"

clean:
	rm -rf $(BUILD)
