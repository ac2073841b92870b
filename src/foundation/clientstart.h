#pragma once
// What the client's main() sets up around its application object. A test that starts the client as main()
// does calls the same functions, so the two cannot drift apart.

#include <QStringList>

// Before the application object: OpenGL sharing and ES, high-DPI scaling and the default surface format.
void prepareClientQt();
// After the application object (and after an interrupted install is finished): how failed saves are told,
// Qt's own texts in Chinese and the colour themes.
void prepareClientApplication();

// After an interrupted install was finished at this start (installed: it put the new release in place): the
// program file then holds the new release while this process runs the old one, so the new one runs instead,
// in this process, once. Carries on here when that fails.
void runInstalledProgramOnce(bool installed, const QString& program, char** argv);
// Tells the user of install journals that could not be read and were kept aside (their names, which the user is
// not shown): the installation may mix old and new files until the next update.
void tellOfUnreadableInstallJournals(const QStringList& kept);
// Tells the user what the recovery of a stopped install at this start could not do as recorded (one sentence
// each): files someone changed meanwhile, which were left as found, or a recovery that could not end.
void tellOfStoppedInstall(const QStringList& notices);
