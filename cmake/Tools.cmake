# Command-line programs linked against the plug-in's own processor code.
