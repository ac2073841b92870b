// Sanitizer builds of the tests only: shared objects stay loaded until the process ends, so LeakSanitizer
// can name the frames of libraries (Qt plugins, GL drivers) that would otherwise be unloaded before its
// report and show up as "<unknown module>", which no suppression can match.
extern "C" int dlclose(void*)
{
    return 0;
}
