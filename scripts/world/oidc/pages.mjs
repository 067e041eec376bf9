// The identity server's pages as a user sees them: the sign-in form and the page of a sign-in that
// has ended or expired. Every text that came from a request is escaped.

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c]));
}

const style = `
  body { margin: 0; font-family: "Segoe UI", "DejaVu Sans", Arial, sans-serif; background: #f4f2fa; color: #1d1b29; }
  main { max-width: 340px; margin: 48px auto; padding: 32px 28px; background: #fff; border-radius: 12px;
         box-shadow: 0 2px 12px rgba(40, 20, 90, .12); }
  .brand { font-size: 13px; letter-spacing: .08em; text-transform: uppercase; color: #5b3fc4; margin: 0 0 8px; }
  h1 { font-size: 22px; margin: 0 0 20px; }
  label { display: block; font-size: 14px; margin: 14px 0 6px; }
  input { box-sizing: border-box; width: 100%; padding: 10px 12px; font: inherit; font-size: 15px;
          border: 1px solid #c9c4dc; border-radius: 8px; }
  input:focus { outline: 2px solid #5b3fc4; border-color: #5b3fc4; }
  button { margin-top: 22px; width: 100%; padding: 11px; font: inherit; font-size: 15px; color: #fff;
           background: #5b3fc4; border: 0; border-radius: 8px; cursor: pointer; }
  .error { margin: 0 0 12px; padding: 10px 12px; background: #fdecec; color: #9b1c1c; border-radius: 8px;
           font-size: 14px; }
  .note { margin: 22px 0 0; font-size: 12px; color: #6b6780; }`;

function page(title, body) {
  return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>${escapeHtml(title)}</title><style>${style}</style></head>` +
    `<body><main><p class="brand">Example Test Co</p>${body}</main></body></html>`;
}

// The sign-in form, posted back to `action`; `problem` (or null) says what was wrong last time.
export function signInForm(action, login, problem) {
  const error = problem ? `<p class="error" id="error" role="alert">${escapeHtml(problem)}</p>` : '';
  return page('Sign in', `<h1>Sign in</h1>${error}` +
    `<form method="post" action="${escapeHtml(action)}" autocomplete="off">` +
    `<label for="login">Email address</label>` +
    `<input id="login" name="login" type="email" value="${escapeHtml(login)}" autofocus required>` +
    `<label for="password">Password</label>` +
    `<input id="password" name="password" type="password" required>` +
    `<button type="submit">Sign in</button></form>` +
    `<p class="note">Sandbox: sign in as agent@example.test, or supervisor@example.test for the supervisor, with any password.</p>`);
}

// A sign-in that cannot go on: the page was already used, or it waited too long.
export function stalePage() {
  return page('Sign-in expired', '<h1>This sign-in has expired</h1>' +
    '<p>The page was already used or waited too long. Go back to the application and choose ' +
    '<b>Start again</b> to sign in afresh.</p>');
}

export function sendPage(ctx, status, html) {
  ctx.status = status;
  ctx.type = 'html';
  ctx.set('Cache-Control', 'no-store');
  ctx.body = html;
}
