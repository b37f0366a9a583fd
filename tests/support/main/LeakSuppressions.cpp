// Allocations Qt's own libraries never free; none of them is ours. Compiled into every test
// executable, so the leak check at exit knows them however the test is started.
extern "C" const char *__lsan_default_suppressions();

extern "C" const char *__lsan_default_suppressions() {
    return
        // QPdfView's page renderer keeps its render thread.
        "leak:QPdfPageRenderer\n"
        // The PDF library keeps part of what it read of a file it failed to open.
        "leak:QPdfDocumentPrivate::initiateAsyncLoadWithTotalSizeKnown\n"
        // QScroller registers one gesture recognizer per process and keeps it.
        "leak:QScroller::grabGesture\n";
}
