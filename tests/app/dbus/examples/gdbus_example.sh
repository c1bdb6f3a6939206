#!/bin/sh
# The service answers by name: the first call starts it (D-Bus activation).
gdbus introspect --session --dest Sealedchamber.Archive --object-path /Sealedchamber/Archive

# Create() returns the path of a new archive object, such as ('/Sealedchamber/Archive/1',).
# Every gdbus call is a client of its own, and an object ends when the client that made it
# leaves the bus: the object is gone once gdbus has printed its path. Scripts that use an
# object keep one connection for all their calls (the Python and QtDBus examples).
path=$(gdbus call --session --dest Sealedchamber.Archive --object-path /Sealedchamber/Archive \
    --method Sealedchamber.ArchiveFactory.Create | sed -e "s/^(objectpath '//" -e "s/',)$//")
echo "created $path"
