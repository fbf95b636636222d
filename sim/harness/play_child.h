// The play process's side: the program started in its play mode reads the play asked for,
// plays it against the plugin and tells the simulator everything over its channel. It opens
// no file and writes nothing anywhere else: a plugin that changes the process's locale,
// directory, umask or descriptors changes nothing the simulator writes.
#pragma once

namespace sim {

// main() of the play mode: argv[1] is kPlayModeArgument. Returns only when the program was
// not started by a simulator; a play ends the process itself.
int playProcessMain(int argc, char** argv);

}  // namespace sim
