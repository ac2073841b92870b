// The test service's site: one page app that reads its path and hash route, asks the client's bridge for the
// device list, shows it, and reports everything it receives to the service ("/api/test/pageReport").
(function () {
  'use strict';

  // The page as its address says; read again on every change of the hash route.
  let params = new URLSearchParams();
  let pageName = '';
  let token = '';
  let bridge = null;
  let devices = [];

  function readAddress() {
    const hash = location.hash.replace(/^#/, '');
    const queryAt = hash.indexOf('?');
    const route = (queryAt < 0 ? hash : hash.slice(0, queryAt)).replace(/\/$/, '') || '/';
    params = new URLSearchParams(queryAt < 0 ? location.search : hash.slice(queryAt + 1));
    pageName = location.pathname + '#' + route;
    token = params.get('token') || '';
  }

  // Each report travels on a request of its own, so reports may arrive out of order: "at" (ms since the epoch,
  // rising with every report, also across the documents of one view) gives their order.
  let lastAt = 0;
  function report(event, data) {
    lastAt = Math.max(performance.timeOrigin + performance.now(), lastAt + 0.001);
    const body = new URLSearchParams({ page: pageName, event: event, data: JSON.stringify(data === undefined ? null : data),
                                       at: lastAt.toFixed(3) });
    fetch('/api/test/pageReport', { method: 'POST', body: body, keepalive: true }).catch(function () {});
  }

  function note(text) { document.getElementById('note').textContent = text; }

  function send(command, data) {
    report('action', { command: command, data: data });
    if (bridge)
      bridge.receiveMessageFromWeb(JSON.stringify({ direction: 'webToCpp', command: command, data: data }));
  }

  async function api(method, path, fields) {
    const form = new URLSearchParams(Object.assign({ token: token }, fields || {}));
    const reply = method === 'GET' ? await fetch(path + '?' + form) : await fetch(path, { method: 'POST', body: form });
    return reply.json();
  }

  function idOf(device) { return typeof device === 'string' ? device : device.DevicesID; }
  function nameOf(device) { return device.name !== undefined ? device.name : (device.Name || ''); }

  // columns: [heading, function (device, index) -> cell node or text]
  function showTable(rows, columns) {
    const content = document.getElementById('content');
    content.textContent = '';
    if (!rows.length) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = '没有设备';
      content.appendChild(empty);
      return;
    }
    const table = document.createElement('table');
    const head = table.insertRow();
    columns.forEach(function (column) {
      const th = document.createElement('th');
      th.textContent = column[0];
      head.appendChild(th);
    });
    rows.forEach(function (row, index) {
      const tr = table.insertRow();
      columns.forEach(function (column) {
        const cell = tr.insertCell();
        const value = column[1](row, index);
        if (value instanceof Node) cell.appendChild(value); else cell.textContent = String(value);
      });
    });
    content.appendChild(table);
  }

  function input(id, value) {
    const box = document.createElement('input');
    box.id = id;
    box.value = value;
    return box;
  }

  function button(id, text, action) {
    const b = document.createElement('button');
    b.id = id;
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', action);
    document.getElementById('actions').appendChild(b);
  }

  function showDevices() {
    showTable(devices, [['设备ID', idOf], ['名称', nameOf]]);
  }

  async function serviceRows() {
    const reply = await api('POST', '/api/user/GetDevicesList');
    return Array.isArray(reply.data) ? reply.data : [];
  }

  // Renames or renumbers every listed device through the service, then tells the client which ones.
  async function saveNames(renumber) {
    const rows = await serviceRows();
    for (let i = 0; i < devices.length; ++i) {
      const id = idOf(devices[i]);
      const row = rows.find(function (r) { return r.DevicesID === id; }) || {};
      const name = renumber ? (row.Name || '') : document.getElementById('name' + i).value;
      const order = renumber ? document.getElementById('order' + i).value : String(row.OrdinalNumber || 0);
      const reply = await api('POST', '/api/user/changeDevicesName', { devicesID: id, name: name, ordinalNumber: order });
      note(reply.message || '');
    }
    send('batchRename', devices.map(idOf));
  }

  async function exchangeAll() {
    for (const device of devices) {
      const reply = await api('POST', '/api/test/exchangeDevice', { devicesID: idOf(device) });
      note(reply.message || '');
    }
    if (bridge) bridge.updateList();
    send('closeWindow', 0);
  }

  async function showCloudFiles() {
    const reply = await api('GET', '/api/test/cloudFiles');
    const files = Array.isArray(reply.data) ? reply.data : [];
    showTable(files, [['文件名', function (name) { return name; }]]);
  }

  // The expiry of a service row in ms since the epoch; NaN when it has none.
  function expiryOf(row) { return Date.parse(row.ExpirationTime || ''); }

  // "yyyy-MM-dd HH:mm" in local time, as the client shows times.
  function localTime(row) {
    const at = new Date(expiryOf(row));
    if (isNaN(at)) return '无';
    const two = function (n) { return String(n).padStart(2, '0'); };
    return at.getFullYear() + '-' + two(at.getMonth() + 1) + '-' + two(at.getDate()) + ' ' + two(at.getHours()) + ':' +
           two(at.getMinutes());
  }

  // Whole days left, cut toward zero as the client counts them (whole seconds first).
  function daysLeft(row, now) {
    return Math.trunc((Math.floor(expiryOf(row) / 1000) - Math.floor(now / 1000)) / 86400);
  }

  // As the client decides on the reminder: less than 7 whole days left, expired, or no expiry at all.
  function expiresSoon(row, now) {
    return isNaN(expiryOf(row)) || daysLeft(row, now) < 7;
  }

  // What is left, as the client's device list says it: days, else hours, else minutes; "过期" once past.
  function timeLeft(row, now) {
    const left = Math.floor(expiryOf(row) / 1000) - Math.floor(now / 1000);
    if (isNaN(left) || left < 0) return '过期';
    if (left >= 86400) return Math.trunc(left / 86400) + '天';
    return left >= 3600 ? Math.trunc(left / 3600) + '时' : Math.trunc(left / 60) + '分';
  }

  // `rows` with their expiry, and a button that asks the client to renew them.
  function showRenewable(rows, now) {
    showTable(rows, [['设备ID', idOf], ['名称', nameOf], ['到期时间', localTime],
                     ['剩余', function (r) { return timeLeft(r, now); }]]);
    button('renew', '立即续费', function () { send('renewWindow', rows.map(idOf)); });
  }

  // The account's phones as the service lists them.
  async function showAccount() {
    showRenewable(await serviceRows(), Date.now());
  }

  // Only the phones that expire soon, in a list that scrolls between the heading and the buttons, so that
  // the buttons stay in sight however many there are.
  async function showExpiring() {
    document.body.classList.add('pinned');
    const now = Date.now();
    const rows = (await serviceRows()).filter(function (r) { return expiresSoon(r, now); });
    document.getElementById('sub').textContent = rows.length + ' 台云手机即将到期';
    showRenewable(rows, now);
    button('toRenewal', '设备续费', function () { location.hash = '#/device-renewal?token=' + encodeURIComponent(token); });
    button('quiet1', '1天内不再提醒', function () { send('closeWindow', 1); });
    button('quiet7', '7天内不再提醒', function () { send('closeWindow', 7); });
  }

  // The phones the address names ("device": ids joined by ","), each with its name on the service, and the
  // models to choose from; "确认修改" gives every one of them the chosen model.
  async function showModelChoice() {
    const ids = (params.get('device') || '').split(',').filter(function (id) { return id; });
    const rows = await serviceRows();
    const named = ids.map(function (id) {
      return rows.find(function (r) { return r.DevicesID === id; }) || { DevicesID: id };
    });
    showTable(named, [['设备ID', idOf], ['名称', nameOf]]);
    const reply = await api('GET', '/api/test/phoneModels');
    const select = document.createElement('select');
    select.id = 'model';
    select.title = '机型';
    (Array.isArray(reply.data) ? reply.data : []).forEach(function (model) {
      const option = document.createElement('option');
      option.value = model;
      option.textContent = model;
      select.appendChild(option);
    });
    const label = document.createElement('label');
    label.htmlFor = 'model';
    label.textContent = '机型';
    document.getElementById('actions').append(label, select);
    button('applyModel', '确认修改', async function () {
      const answer = await api('POST', '/api/test/specifyModel', { devicesID: ids.join(','), model: select.value });
      note(answer.message || '');
      report('action', { command: 'specifyModel', data: { ids: ids, model: select.value, message: answer.message } });
    });
    report('models', ids);
  }

  const payTitles = { '0': '购买云手机', '1': '续费云手机', '2': '升级云手机', '3': '激活码' };
  // Per page: title, and what it shows once it has its device list.
  const pages = {
    '/#/PC-Pay': [function () { return payTitles[params.get('qtActive')] || '购买云手机'; }, showDevices],
    '/#/PC-cloud': ['个人云盘', showCloudFiles],
    '/#/PC-history': ['消费记录', showDevices],
    '/#/new-machine': ['一键新机', showModelChoice],
    '/#/daoqi': ['即将到期提醒', showExpiring],
    '/#/device-renewal': ['设备续费', showAccount],
    '/#/PC-reName': ['批量修改云手机名称', function () {
      showTable(devices, [['设备ID', idOf], ['新名称', function (d, i) { return input('name' + i, nameOf(d)); }]]);
      button('save', '确认修改', function () { saveNames(false); });
    }],
    '/#/PC-reId': ['修改云手机序号', function () {
      showTable(devices, [['设备ID', idOf], ['名称', nameOf],
                          ['序号', function (d, i) { return input('order' + i, String(d.OrdinalNumber || '')); }]]);
      button('save', '确认修改', function () { saveNames(true); });
    }],
    '/#/PC-rePhone': ['批量更换云手机', function () {
      showDevices();
      button('exchange', '确认更换', exchangeAll);
      button('updateList', '刷新列表', function () { if (bridge) bridge.updateList(); });
    }],
    '/static/home.html#/': ['首页', showDevices],
    '/static/home.html#/transfer-cloud-phone': ['转移云手机', showDevices],
    '/static/home.html#/share': ['邀请返利', showDevices],
    '/static/home.html#/gift-claim': ['设备领取', function () {
      showDevices();
      button('claim', '领取', function () { location.href = '/static/home.html#/'; });
    }],
    '/static/help.html#/': ['使用教程', showDevices],
    '/static/kf.html#/': ['在线客服', showDevices],
    '/announcement.html#/': ['系统公告', function () {
      document.getElementById('content').textContent = '本周六凌晨 2 点维护 30 分钟。';
    }],
  };

  function start(page, list) {
    try { devices = list ? JSON.parse(list) : []; } catch (e) { devices = []; }
    if (!Array.isArray(devices)) devices = [];
    report('devices', devices);
    page[1]();
  }

  // Shows the page of the current address and asks the bridge for its device list.
  function render() {
    readAddress();
    const page = pages[pageName] || ['Orvanta 云手机', showDevices];
    const title = typeof page[0] === 'function' ? page[0]() : page[0];
    document.title = title;
    document.getElementById('heading').textContent = title;
    document.body.classList.remove('pinned');
    document.getElementById('content').textContent = '';
    document.getElementById('actions').textContent = '';
    const shown = [];
    const entries = {};
    params.forEach(function (value, key) {
      entries[key] = value;
      if (key !== 'token' && key !== 't') shown.push(key + ': ' + value);
    });
    document.getElementById('sub').textContent = shown.join('  ');
    report('load', entries);
    if (bridge)
      bridge.getDeviceList(0, function (list) { start(page, list); });
    else
      start(page, '');
  }

  document.getElementById('home').addEventListener('click', function () { location.href = '/static/home.html#/'; });
  document.getElementById('close').addEventListener('click', function () {
    send('closeWindow', parseInt(document.getElementById('days').value, 10) || 0);
  });
  window.receiveMessageFromCpp = function (text) {
    report('message', text);
    note('收到: ' + text);
  };
  window.sitePage = { send: send, report: report };
  window.addEventListener('hashchange', render);

  if (typeof qt === 'undefined' || !qt.webChannelTransport) {
    render();
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge || null;
    render();
  });
})();
