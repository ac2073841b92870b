#pragma once
// What the client's main() sets up around its application object. A test that starts the client as main()
// does calls the same functions, so the two cannot drift apart.

// Before the application object: OpenGL sharing and ES, high-DPI scaling and the default surface format.
void prepareClientQt();
// After the application object (and after an interrupted install is finished): Qt's own texts in Chinese and
// the colour themes.
void prepareClientApplication();
