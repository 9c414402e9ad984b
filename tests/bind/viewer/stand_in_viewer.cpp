// A stand-in viewer for the lectern-bind tests: it carries the viewer's mark (linked in
// beside it) and, run, exits at once with success, so that a bound reader can be run.
int main() { return 0; }
