// The location picker of the client's location dialog. It shows the outside map library when the dialog
// names one (https, with a key) and it loads; otherwise, or when it fails, its own list of places. Either way
// a pick goes to the client's local WebSocket server as the location message: the object's JSON text, sent
// once more as a JSON string. What it needs comes from the client in the page itself (the "orvanta-map" meta
// element), never from the page's address.
(function () {
  'use strict';

  function clientSettings() {
    var meta = document.querySelector('meta[name="orvanta-map"]');
    try { return JSON.parse(meta.content) || {}; } catch (e) { return {}; }
  }

  var settings = clientSettings();
  var port = Number(settings.port) || 0;
  var retryMs = 1000;
  var mapWaitMs = 8000;
  var centre = { lng: 113.020201, lat: 28.146444, zoom: 14 };

  var places = [
    { name: '北京 · 天安门', lng: 116.397428, lat: 39.90923, province: '北京市', city: '北京市', district: '东城区', street: '东长安街', streetNumber: '' },
    { name: '上海 · 外滩', lng: 121.490317, lat: 31.236305, province: '上海市', city: '上海市', district: '黄浦区', street: '中山东一路', streetNumber: '' },
    { name: '广州 · 广州塔', lng: 113.330934, lat: 23.113401, province: '广东省', city: '广州市', district: '海珠区', street: '阅江西路', streetNumber: '222号' },
    { name: '深圳 · 市民中心', lng: 114.065028, lat: 22.548457, province: '广东省', city: '深圳市', district: '福田区', street: '福中三路', streetNumber: '' },
    { name: '杭州 · 西湖', lng: 120.155070, lat: 30.250140, province: '浙江省', city: '杭州市', district: '西湖区', street: '龙井路', streetNumber: '' },
    { name: '成都 · 天府广场', lng: 104.072227, lat: 30.663456, province: '四川省', city: '成都市', district: '青羊区', street: '人民南路一段', streetNumber: '' },
    { name: '长沙 · 五一广场', lng: 112.983810, lat: 28.196418, province: '湖南省', city: '长沙市', district: '芙蓉区', street: '五一大道', streetNumber: '' },
    { name: '西安 · 钟楼', lng: 108.953098, lat: 34.265268, province: '陕西省', city: '西安市', district: '碑林区', street: '东大街', streetNumber: '' },
    { name: '武汉 · 黄鹤楼', lng: 114.309512, lat: 30.550380, province: '湖北省', city: '武汉市', district: '武昌区', street: '蛇山西山坡', streetNumber: '特1号' }
  ];

  var $ = function (id) { return document.getElementById(id); };
  var socket = null;
  var map = null;

  // ---- the local WebSocket server ----

  function connect() {
    if (!port || (socket && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING)))
      return;
    socket = new WebSocket('ws://127.0.0.1:' + port + '/?pageKey=' + encodeURIComponent(settings.pageKey || ''));
    socket.onclose = function () { setTimeout(connect, retryMs); };
  }

  function send(text, retried) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(text);
      return;
    }
    connect();
    if (!retried)
      setTimeout(function () { send(text, true); }, retryMs);
  }

  function sendLocation(point, parts) {
    var location = {
      type: '1', lng: point.lng, lat: point.lat,
      province: parts.province || '', city: parts.city || '', district: parts.district || '',
      street: parts.street || '', streetNumber: parts.streetNumber || ''
    };
    send(JSON.stringify(JSON.stringify(location)));
    var address = location.province + location.city + location.district + location.street + location.streetNumber;
    $('picked').textContent = '已选择：' + (address ? address + '  ' : '') +
      '经度 ' + point.lng + '，纬度 ' + point.lat;
  }

  // ---- notices and the search bar ----

  function notify(text) {
    var box = $('notice');
    box.textContent = text;
    box.hidden = !text;
  }

  function coordinateInput() {
    var latText = $('lat').value.trim();
    var lngText = $('lng').value.trim();
    return { given: latText !== '' || lngText !== '', lat: Number(latText), lng: Number(lngText), complete: latText !== '' && lngText !== '' };
  }

  function validPoint(input) {
    return input.complete && isFinite(input.lat) && isFinite(input.lng) &&
      Math.abs(input.lat) <= 90 && Math.abs(input.lng) <= 180;
  }

  function search() {
    var text = $('search').value.trim();
    var input = coordinateInput();
    if (text && input.given)
      return notify('地址与经纬度同时只能选择一项搜索');
    if (!text && !input.given)
      return notify('搜索地址或者经纬度不能为空');
    notify('');
    if (input.given) {
      if (!validPoint(input))
        return notify('经纬度无效：经度在 -180 到 180 之间，纬度在 -90 到 90 之间');
      return pickPoint({ lng: input.lng, lat: input.lat });
    }
    return map ? searchOnMap(text) : searchPlaces(text);
  }

  function pickPoint(point) {
    if (map)
      return markOnMap(point);
    highlight(null);
    sendLocation(point, {});
  }

  // ---- the own picker ----

  function matches(place, text) {
    var haystack = (place.name + place.province + place.city + place.district + place.street).toLowerCase();
    return haystack.indexOf(text.toLowerCase()) >= 0;
  }

  function showPlaces(text) {
    var list = $('places');
    list.textContent = '';
    places.filter(function (place) { return !text || matches(place, text); }).forEach(function (place) {
      var button = document.createElement('button');
      button.type = 'button';
      button.dataset.name = place.name;
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = place.name;
      var coords = document.createElement('span');
      coords.className = 'coords';
      coords.textContent = place.lng.toFixed(4) + ', ' + place.lat.toFixed(4);
      button.appendChild(name);
      button.appendChild(coords);
      button.addEventListener('click', function () { pickPlace(place); });
      var item = document.createElement('li');
      item.appendChild(button);
      list.appendChild(item);
    });
    return list.children.length;
  }

  function highlight(place) {
    Array.prototype.forEach.call(document.querySelectorAll('#places button'), function (button) {
      button.classList.toggle('chosen', !!place && button.dataset.name === place.name);
    });
  }

  function pickPlace(place) {
    notify('');
    highlight(place);
    sendLocation({ lng: place.lng, lat: place.lat }, place);
  }

  function searchPlaces(text) {
    var found = places.filter(function (place) { return matches(place, text); });
    showPlaces(text);
    if (found.length === 0)
      notify('没有找到“' + text + '”，请从列表中选择');
    else if (found.length === 1)
      pickPlace(found[0]);
  }

  function showOwnPicker() {
    map = null;
    $('map').hidden = true;
    $('picker').hidden = false;
    showPlaces($('search').value.trim());
  }

  // ---- the outside map library ----

  function libraryAddress() {
    var script = settings.map;
    var key = settings.key;
    if (!script || !key)
      return null;
    var address;
    try { address = new URL(script); } catch (e) { return null; }
    if (address.protocol !== 'https:')
      return null;
    address.searchParams.set('ak', key);
    address.searchParams.set('callback', 'orvantaMapReady');
    return address.href;
  }

  function loadLibrary(address) {
    var waiting = setTimeout(showOwnPicker, mapWaitMs);
    window.orvantaMapReady = function () {
      clearTimeout(waiting);
      try { showMap(); } catch (e) { showOwnPicker(); }
    };
    var script = document.createElement('script');
    script.src = address;
    script.onerror = function () { clearTimeout(waiting); showOwnPicker(); };
    document.head.appendChild(script);
  }

  function showMap() {
    var api = window.BMap;
    map = new api.Map('map');
    $('map').hidden = false;
    $('picker').hidden = true;
    map.centerAndZoom(new api.Point(centre.lng, centre.lat), centre.zoom);
    map.enableDragging();
    map.enableScrollWheelZoom();
    map.enableDoubleClickZoom();
    map.enableKeyboard();
    map.addControl(new api.NavigationControl({ anchor: window.BMAP_ANCHOR_BOTTOM_RIGHT, type: window.BMAP_NAVIGATION_CONTROL_LARGE }));
    map.addEventListener('click', function (event) { markOnMap(event.point); });
    var complete = new api.Autocomplete({ input: 'search', location: map });
    complete.addEventListener('onconfirm', function (event) {
      var value = event.item.value;
      searchOnMap(value.province + value.city + value.district + value.street + value.business);
    });
  }

  function markOnMap(point) {
    var api = window.BMap;
    var at = new api.Point(point.lng, point.lat);
    map.clearOverlays();
    var marker = new api.Marker(at);
    map.addOverlay(marker);
    marker.setAnimation(window.BMAP_ANIMATION_BOUNCE);
    map.panTo(at);
    new api.Geocoder().getLocation(at, function (result) {
      sendLocation({ lng: at.lng, lat: at.lat }, (result && result.addressComponents) || {});
    });
  }

  function searchOnMap(text) {
    new window.BMap.Geocoder().getPoint(text, function (point) {
      if (point)
        markOnMap(point);
      else
        notify('没有找到“' + text + '”');
    });
  }

  // ---- start ----

  $('go').addEventListener('click', search);
  ['search', 'lat', 'lng'].forEach(function (id) {
    $(id).addEventListener('keydown', function (event) { if (event.key === 'Enter') search(); });
  });
  $('search').addEventListener('input', function () { if (!map) showPlaces($('search').value.trim()); });

  connect();
  showOwnPicker();
  var library = libraryAddress();
  if (library)
    loadLibrary(library);
})();
