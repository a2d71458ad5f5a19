// The browser side of the web-form framework: posts events with fetch and
// swaps the answered page in, so that windows opened by the answer keep the
// click's user activation; falls back to a plain form post.
(function () {
  'use strict';

  let busy = false;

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

  // Named windows are reused by name; the opened page gets no hold on this one.
  function openWindow(address, name, features) {
    const opened = window.open(address, name, features);
    if (!opened) return;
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
      '<p style="text-align:center"><button type="button" onclick="window.close()">Fechar</button></p>' +
      '</body></html>';
    const popup = window.open('', 'wf_mensagem', 'width=300,height=300,resizable=yes,scrollbars=yes');
    if (popup && popup.document) {
      popup.document.open();
      popup.document.write(page);
      popup.document.close();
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
    close.textContent = 'Fechar';
    close.addEventListener('click', function () { dialog.close(); dialog.remove(); });
    dialog.appendChild(content);
    dialog.appendChild(close);
    document.body.appendChild(dialog);
    dialog.showModal();
  }

  function runActions(source) {
    const holder = source || document.getElementById('wf-actions');
    if (!holder) return;
    let actions;
    try {
      actions = JSON.parse(holder.textContent);
    } catch (error) {
      return;
    }
    for (const script of actions.scripts || []) {
      try {
        new Function(script)();
      } catch (error) {
        window.console && console.error(error);
      }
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
      openWindow(link.href, link.target, link.getAttribute('data-wf-window'));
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
