// The browser side of the web-form framework: posts events with fetch and
// swaps the answered page in, so that windows opened by the answer keep the
// click's user activation; falls back to a plain form post.
(function () {
  'use strict';

  let busy = false;
  // Queued scripts run as script elements carrying the nonce the page's policy allows (the policy has
  // no eval); later pages are swapped into this document and keep its policy, so its nonce.
  const scriptNonce = document.currentScript ? document.currentScript.nonce : '';

  function form() {
    return document.getElementById('wf-form');
  }

  function firstMissingRequired(container) {
    for (const element of container.querySelectorAll('[data-required]')) {
      if (element.disabled || element.readOnly) continue;
      if (element.value === '') return element;
    }
    return null;
  }

  function setHidden(target, name, value) {
    let field = target.querySelector('input[type=hidden][name="' + name + '"]');
    if (!field) {
      field = document.createElement('input');
      field.type = 'hidden';
      field.name = name;
      target.appendChild(field);
    }
    field.value = value;
  }

  function send(id, kind, argument, control) {
    const target = form();
    if (!target || busy) return;
    if (control) {
      const question = control.getAttribute('data-confirm');
      if (question !== null && !window.confirm(question)) return;
      if (!control.hasAttribute('data-novalidate')) {
        const missing = firstMissingRequired(target);
        if (missing) {
          window.alert('O campo "' + missing.getAttribute('data-required') + '" é obrigatório.');
          missing.focus();
          return;
        }
      }
    }
    const data = new URLSearchParams(new FormData(target));
    data.delete('__event');
    data.set('__event', id);
    data.set('__kind', kind);
    data.set('__arg', argument || '');
    busy = true;
    fetch(target.action, {
      method: 'POST',
      body: data,
      headers: { 'X-Webform': 'fetch' },
      credentials: 'same-origin',
      cache: 'no-store'
    })
      .then(function (response) {
        return response.text().then(function (html) {
          // The server could not make the next page: this one stays, and its message is shown.
          if (response.headers.get('X-Webform-Keep')) keep(html);
          else swap(html);
        });
      })
      .catch(function () {
        // Without an answer, a plain post: the server answers a repeat once.
        busy = false;
        setHidden(target, '__event', id);
        setHidden(target, '__kind', kind);
        setHidden(target, '__arg', argument || '');
        target.submit();
      });
  }

  function swap(html) {
    const next = new DOMParser().parseFromString(html, 'text/html');
    document.title = next.title;
    document.body.replaceWith(document.adoptNode(next.body));
    busy = false;
    runActions();
  }

  function keep(html) {
    const next = new DOMParser().parseFromString(html, 'text/html');
    busy = false;
    runActions(next.getElementById('wf-actions'));
  }

  // Named windows are reused by name; the opened page gets no hold on this one unless its link keeps the
  // opener (a window on another site is found by its name again only then).
  function openWindow(address, name, features, keepOpener) {
    const opened = window.open(address, name, features);
    if (!opened || keepOpener) return;
    try {
      opened.opener = null;
    } catch (error) {
      // A window of that name already showing another site: its opener was cut when it was opened.
    }
  }

  function download(address) {
    const link = document.createElement('a');
    link.href = address;
    link.download = '';
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  function showMessageWindow(html) {
    const page = '<!DOCTYPE html><html lang="pt-BR"><head><meta charset="utf-8"><title>Mensagem</title></head>' +
      '<body style="font-family:Verdana,sans-serif;font-size:10pt;margin:12px">' + html +
      '<p style="text-align:center"><button type="button" id="wf-message-close">Ok</button></p>' +
      '</body></html>';
    const popup = window.open('', 'wf_mensagem', 'width=300,height=300,resizable=yes,scrollbars=yes');
    if (popup && popup.document) {
      popup.document.open();
      popup.document.write(page);
      popup.document.close();
      // The window takes this page's policy: no inline handler, a listener from here.
      const close = popup.document.getElementById('wf-message-close');
      if (close) close.addEventListener('click', function () { popup.close(); });
      popup.focus();
      return;
    }
    // The browser blocked the window: the same text in the page.
    const dialog = document.createElement('dialog');
    dialog.id = 'wf-message-dialog';
    dialog.className = 'wf-message-dialog';
    const content = document.createElement('div');
    content.innerHTML = html;
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Ok';
    close.addEventListener('click', function () { dialog.close(); dialog.remove(); });
    dialog.appendChild(content);
    dialog.appendChild(close);
    document.body.appendChild(dialog);
    dialog.showModal();
  }


  // Date boxes with the framework's calendar: a button after the box opens a month to pick a day from.
  function two(number) {
    return (number < 10 ? '0' : '') + number;
  }

  let calendarInput = null;

  // Closed by Escape, the focus goes back to the box the calendar was opened for.
  function closeCalendar(backToBox) {
    const open = document.getElementById('wf-calendar');
    if (open) open.remove();
    if (open && backToBox && calendarInput && document.contains(calendarInput)) calendarInput.focus();
    calendarInput = null;
  }

  function openCalendar(input, texts) {
    closeCalendar();
    const typed = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(input.value);
    const today = new Date();
    let year = typed ? Number(typed[3]) : today.getFullYear();
    let month = typed ? Number(typed[2]) - 1 : today.getMonth();
    const popup = document.createElement('div');
    popup.id = 'wf-calendar';
    popup.className = 'wf-calendar';
    popup.setAttribute('role', 'dialog');
    const rect = input.getBoundingClientRect();
    popup.style.left = (window.scrollX + rect.left) + 'px';
    popup.style.top = (window.scrollY + rect.bottom + 2) + 'px';

    function button(text, hint, action) {
      const element = document.createElement('button');
      element.type = 'button';
      element.textContent = text;
      if (hint) {
        element.title = hint;
        element.setAttribute('aria-label', hint);
      }
      element.addEventListener('click', function (event) {
        event.stopPropagation();
        action();
        // A new month is drawn: the keyboard stays on the button that drew it.
        const again = hint && [...popup.querySelectorAll('button')].find(function (b) { return b.title === hint; });
        if (again) again.focus();
      });
      return element;
    }

    function draw() {
      popup.replaceChildren();
      const head = document.createElement('div');
      head.className = 'wf-calendar-head';
      head.append(
        button('\u00AB', texts.previousYear, function () { year -= 1; draw(); }),
        button('\u2039', texts.previousMonth, function () { month -= 1; if (month < 0) { month = 11; year -= 1; } draw(); }));
      const title = document.createElement('span');
      title.className = 'wf-calendar-title';
      title.textContent = texts.months[month] + ' ' + year;
      head.append(title,
        button('\u203A', texts.nextMonth, function () { month += 1; if (month > 11) { month = 0; year += 1; } draw(); }),
        button('\u00BB', texts.nextYear, function () { year += 1; draw(); }));
      popup.appendChild(head);
      const table = document.createElement('table');
      const names = table.createTHead().insertRow();
      for (const day of texts.days) {
        const cell = document.createElement('th');
        cell.textContent = day;
        names.appendChild(cell);
      }
      const body = table.createTBody();
      const first = new Date(year, month, 1).getDay();
      const length = new Date(year, month + 1, 0).getDate();
      let row = body.insertRow();
      for (let i = 0; i < first; ++i) row.insertCell();
      for (let day = 1; day <= length; ++day) {
        if (row.cells.length === 7) row = body.insertRow();
        row.insertCell().appendChild(button(String(day), '', function () {
          input.value = two(day) + '/' + two(month + 1) + '/' + year;
          closeCalendar();
          input.focus();
        }));
      }
      popup.appendChild(table);
    }

    draw();
    popup.addEventListener('click', function (event) { event.stopPropagation(); });
    document.body.appendChild(popup);
    calendarInput = input;
    // The keyboard starts on the box's day, or on the month's first.
    const days = [...popup.querySelectorAll('td button')];
    (days.find(function (b) { return typed && Number(b.textContent) === Number(typed[1]); }) || days[0]).focus();
  }

  function decorateCalendars() {
    for (const input of document.querySelectorAll('input[data-wf-calendar]')) {
      if (input.readOnly || input.disabled || input.nextElementSibling?.classList.contains('wf-calendar-button')) continue;
      let texts;
      try {
        texts = JSON.parse(input.getAttribute('data-wf-calendar'));
      } catch (error) {
        continue;
      }
      const opener = document.createElement('button');
      opener.type = 'button';
      opener.className = 'wf-calendar-button';
      opener.textContent = '\u25BE';
      opener.setAttribute('aria-label', 'Calendário');
      opener.addEventListener('click', function (event) {
        event.stopPropagation();
        if (document.getElementById('wf-calendar')) closeCalendar();
        else openCalendar(input, texts);
      });
      input.after(opener);
    }
  }

  document.addEventListener('click', function () { closeCalendar(false); });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') closeCalendar(true);
  });

  function runActions(source) {
    if (!source) decorateCalendars();
    const holder = source || document.getElementById('wf-actions');
    if (!holder) return;
    let actions;
    try {
      actions = JSON.parse(holder.textContent);
    } catch (error) {
      return;
    }
    // The session has a new address (a sign-in): the address bar and the form follow it, without a load.
    if (actions.address) {
      history.replaceState(history.state, '', actions.address);
      const target = form();
      if (target) target.action = actions.address;
    }
    for (const script of actions.scripts || []) {
      const element = document.createElement('script');
      element.nonce = scriptNonce;
      element.textContent = script;
      document.head.appendChild(element);
      element.remove();
    }
    const windows = actions.windows || [];
    for (let i = 0; i + 2 < windows.length; i += 3) openWindow(windows[i], windows[i + 1], windows[i + 2]);
    if (actions.messageWindow !== null && actions.messageWindow !== undefined) showMessageWindow(actions.messageWindow);
    for (const text of actions.alerts || []) window.alert(text);
    if (actions.focus) {
      const element = document.getElementById(actions.focus);
      if (element) element.focus();
    }
    if (actions.download) download(actions.download);
    if (actions.redirect) window.location.href = actions.redirect;
    else if (actions.navigate) window.location.href = actions.navigate;
  }

  document.addEventListener('click', function (event) {
    const link = event.target.closest('a[data-wf-window]');
    if (link) {
      event.preventDefault();
      openWindow(link.href, link.target, link.getAttribute('data-wf-window'), link.hasAttribute('data-wf-opener'));
      return;
    }
    const control = event.target.closest('[data-wf-click]');
    if (!control || control.disabled) return;
    event.preventDefault();
    send(control.id, 'click', control.getAttribute('data-wf-arg') || '', control);
  });

  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter') return;
    const element = event.target;
    if (!element || element.tagName !== 'INPUT') return;
    // Enter never submits the form by itself; boxes with a submit event post it.
    event.preventDefault();
    if (element.hasAttribute('data-wf-submit')) send(element.id, 'submit', '', element);
  });

  document.addEventListener('change', function (event) {
    const element = event.target;
    if (element && element.hasAttribute && element.hasAttribute('data-wf-change')) send(element.id, 'change', '', null);
  });

  window.webform = { send: send };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', function () { runActions(); });
  else runActions();
})();
