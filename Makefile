# The two commands of the README: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
RUN_BUILD ?= build/release
TEST_BUILD ?= build/asan
BENCH_BUILD ?= build/bench
QA_BUILD ?= build/qa
# The QA benchmark: full, conversation-only or scroll-only; the X display its Xvfb takes.
MODE ?= full
QA_DISPLAY ?= :99
# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer; TEST_TYPE=Debug skips them.
TEST_TYPE ?= Asan
CTEST_ARGS ?=
# Lets ccache reuse objects across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps run test bench qa-benchmark clean

all: $(RUN_BUILD)/build.ninja
	cmake --build $(RUN_BUILD) -j $(JOBS) --target velquor

deps:
	scripts/install-deps

$(RUN_BUILD)/build.ninja:
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_BUILD_TESTS=OFF -DVELQUOR_BUILD_BENCH=OFF

run: deps
	$(MAKE) all
	$(RUN_BUILD)/App/velquor --demo

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TEST_TYPE)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	scripts/test-session ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks $(BENCH_BUILD)
	$(MAKE) qa-benchmark

# The performance gate: the real window at the QA scale's maximum; not part of `make test`.
qa-benchmark: deps
	cmake -S . -B $(QA_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_QA_BUILD=ON -DVELQUOR_BUILD_TESTS=OFF -DVELQUOR_BUILD_BENCH=OFF
	cmake --build $(QA_BUILD) -j $(JOBS) --target velquor
	scripts/qa-benchmark --build $(QA_BUILD) --display $(QA_DISPLAY) --mode $(MODE)

clean:
	rm -rf build
