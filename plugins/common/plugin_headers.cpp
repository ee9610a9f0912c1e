// Nothing of its own: the library only precompiles the headers that the plug-ins share.
