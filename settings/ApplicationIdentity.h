#pragma once

// Sets the organisation, application name, version and display name (they also
// name the settings store that every part of the program uses), and, with a
// QGuiApplication, the windows' font (InterfaceFont).
void applyApplicationIdentity();
