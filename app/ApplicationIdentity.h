#pragma once

// Sets the organisation, application name, version and display name. They also
// name the settings store that every part of the program uses.
void applyApplicationIdentity();
