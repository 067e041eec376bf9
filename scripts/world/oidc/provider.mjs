// The OpenID provider of the end-to-end tests, on loopback only: one public client that must use
// PKCE with S256, the redirect "http://localhost:4000/" (or another loopback port, so that two
// test processes that each listen for the redirect do not meet), JWT access tokens that carry the
// "userId" and "customerId" claims the application reads, and refresh tokens. Its sign-in page,
// GET /interaction/<uid>/Login?client_id=<client>, has one form (fields "login" and "password",
// posted to /interaction/<uid>/Login); an unknown login or an empty password shows the form again
// with what was wrong, and a known login with any password signs in. As a company's own identity
// server does for its own application, it asks no consent: the requested scopes are granted.
// Pages of an interaction that has ended or expired say so and send the user back to the
// application to start again.
//
//   node provider.mjs --port N [--client-id ID] [--access-ttl SECONDS] [--redirect-port N]
//                     [--store FILE]
// With --store, grants, sessions and tokens and the signing key are kept in FILE, so a restart
// keeps the users signed in, as the service's identity server does (the sandbox's run); without
// it, as the tests want, a restart forgets every grant.
import crypto from 'node:crypto';
import fs from 'node:fs';
import Provider from 'oidc-provider';
import {sendPage, signInForm, stalePage} from './pages.mjs';

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '9011'));
const clientId = argument('client-id', 'corvina-agent-app');
const accessTtl = Number(argument('access-ttl', '3600'));
const redirect = `http://localhost:${Number(argument('redirect-port', '4000'))}/`;
const issuer = `http://127.0.0.1:${port}`;
const apiResource = 'urn:vennari:graphql';

// Test accounts: the login name is the account id; each belongs to one customer.
const accounts = {
  'agent@example.test': {userId: 'user-1', customerId: 'customer-1'},
  'other@example.test': {userId: 'user-2', customerId: 'customer-2'},
  // The sandbox's supervisor, of the demo user's company.
  'supervisor@example.test': {userId: 'user-3', customerId: 'customer-1'},
};

// The --store file: {"keys": [JWK], "models": {"<Model>:<id>": {payload, expiresAt}}}, written
// whole after each change (small: one user's grants).
const storePath = argument('store', '');
const store = (() => {
  if (!storePath)
    return null;
  let data = {};
  try {
    data = JSON.parse(fs.readFileSync(storePath, 'utf8'));
  } catch {
    data = {};
  }
  if (!Array.isArray(data.keys) || data.keys.length === 0) {
    const {privateKey} = crypto.generateKeyPairSync('rsa', {modulusLength: 2048});
    data.keys = [{...privateKey.export({format: 'jwk'}), kid: crypto.randomUUID(), use: 'sig', alg: 'RS256'}];
  }
  data.models = data.models || {};
  const now = () => Math.floor(Date.now() / 1000);
  for (const [key, entry] of Object.entries(data.models))
    if (entry.expiresAt && entry.expiresAt <= now())
      delete data.models[key];
  const save = () => {
    const temporary = `${storePath}.tmp`;
    fs.writeFileSync(temporary, JSON.stringify(data), {mode: 0o600});
    fs.renameSync(temporary, storePath);
  };
  save();
  return {data, save, now};
})();

class FileAdapter {
  constructor(name) {
    this.name = name;
  }
  key(id) {
    return `${this.name}:${id}`;
  }
  live(key) {
    const entry = store.data.models[key];
    if (!entry)
      return undefined;
    if (entry.expiresAt && entry.expiresAt <= store.now()) {
      delete store.data.models[key];
      return undefined;
    }
    return entry.payload;
  }
  async upsert(id, payload, expiresIn) {
    store.data.models[this.key(id)] = {payload, expiresAt: expiresIn ? store.now() + expiresIn : 0};
    store.save();
  }
  async find(id) {
    return this.live(this.key(id));
  }
  async findByUid(uid) {
    for (const key of Object.keys(store.data.models))
      if (key.startsWith(`${this.name}:`) && store.data.models[key].payload.uid === uid)
        return this.live(key);
    return undefined;
  }
  async findByUserCode(userCode) {
    for (const key of Object.keys(store.data.models))
      if (key.startsWith(`${this.name}:`) && store.data.models[key].payload.userCode === userCode)
        return this.live(key);
    return undefined;
  }
  async consume(id) {
    const entry = store.data.models[this.key(id)];
    if (entry) {
      entry.payload.consumed = store.now();
      store.save();
    }
  }
  async destroy(id) {
    delete store.data.models[this.key(id)];
    store.save();
  }
  async revokeByGrantId(grantId) {
    for (const [key, entry] of Object.entries(store.data.models))
      if (entry.payload.grantId === grantId)
        delete store.data.models[key];
    store.save();
  }
}

const provider = new Provider(issuer, {
  ...(store ? {adapter: FileAdapter, jwks: {keys: store.data.keys}} : {}),
  clients: [{
    client_id: clientId,
    token_endpoint_auth_method: 'none',
    application_type: 'web',
    redirect_uris: [redirect],
    post_logout_redirect_uris: [redirect],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
  }],
  pkce: {required: () => true},
  routes: {
    authorization: '/connect/authorize',
    token: '/connect/token',
    end_session: '/connect/endsession',
  },
  // The desktop client asks for the service's own scopes beside the standard ones.
  scopes: ['openid', 'offline_access', 'profile', 'roles', 'permissions', 'read', 'write'],
  // "Login?" in the address is how the application tells the sign-in form from the identity
  // server's other pages (which get a back button).
  interactions: {url: (ctx, interaction) => `/interaction/${interaction.uid}/Login?client_id=${clientId}`},
  renderError: async (ctx, out, error) => {
    ctx.type = 'html';
    ctx.body = stalePage();
  },
  features: {
    devInteractions: {enabled: false},
    // Like the service's identity server, a valid id_token_hint ends the session without asking:
    // the confirmation form submits itself, ending the whole session ("logout=yes").
    rpInitiatedLogout: {
      enabled: true,
      logoutSource: async (ctx, form) => {
        const confirm = form.replace('</form>', '<input type="hidden" name="logout" value="yes"/></form>');
        ctx.body = `<!DOCTYPE html><html><head><title>Signing out</title></head><body>${confirm}` +
          '<script>document.forms[0].submit()</script></body></html>';
      },
    },
    resourceIndicators: {
      enabled: true,
      defaultResource: async () => apiResource,
      useGrantedResource: async () => true,
      getResourceServerInfo: async () => ({
        scope: 'api',
        audience: apiResource,
        accessTokenTTL: accessTtl,
        accessTokenFormat: 'jwt',
      }),
    },
  },
  // Refresh tokens for the desktop client without asking for consent to offline access.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  extraTokenClaims: async (ctx, token) => {
    const account = accounts[token.accountId];
    return account ? {userId: account.userId, customerId: account.customerId} : undefined;
  },
  findAccount: async (ctx, id) => accounts[id] ? {accountId: id, claims: async () => ({sub: id})} : undefined,
  ttl: {AccessToken: accessTtl, RefreshToken: 14 * 24 * 3600},
  cookies: {keys: ['vennari-test-world-cookie-key']},
});
provider.proxy = false;

// What the tests check of the browser's visits, never a query value: the end-session steps (and
// whether a hint came along) and each time the sign-in form is shown.
provider.use(async (ctx, next) => {
  await next();
  if (ctx.path.startsWith('/connect/endsession'))
    console.log(`END_SESSION ${ctx.method} ${ctx.path} hint=${ctx.query.id_token_hint ? 'present' : 'absent'} status=${ctx.status}`);
  if (ctx.method === 'GET' && ctx.path.startsWith('/interaction/') && typeof ctx.body === 'string' &&
      ctx.body.includes('name="login"'))
    console.log('LOGIN_FORM_SHOWN');
});

async function formBody(ctx) {
  const chunks = [];
  for await (const chunk of ctx.req) chunks.push(chunk);
  return new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
}

// The first-party client's grant: everything it asked for.
async function grantEverything(interaction) {
  const {prompt: {details}, params, session: {accountId}} = interaction;
  const grant = interaction.grantId ? await provider.Grant.find(interaction.grantId)
                                    : new provider.Grant({accountId, clientId: params.client_id});
  if (details.missingOIDCScope) grant.addOIDCScope(details.missingOIDCScope.join(' '));
  if (details.missingOIDCClaims) grant.addOIDCClaims(details.missingOIDCClaims);
  for (const [indicator, scopes] of Object.entries(details.missingResourceScopes || {}))
    grant.addResourceScope(indicator, scopes.join(' '));
  return grant.save();
}

// The interaction pages: the sign-in form, its answer, and the consent step taken unasked.
provider.use(async (ctx, next) => {
  const match = /^\/interaction\/([^/]+)\/Login$/.exec(ctx.path);
  if (!match) return next();
  let interaction;
  try {
    interaction = await provider.interactionDetails(ctx.req, ctx.res);
  } catch (e) {
    return sendPage(ctx, 400, stalePage());
  }
  if (interaction.uid !== match[1]) return sendPage(ctx, 400, stalePage());
  const {prompt} = interaction;
  if (prompt.name === 'consent') {
    const grantId = await grantEverything(interaction);
    const result = interaction.grantId ? {consent: {}} : {consent: {grantId}};
    ctx.status = 303;
    return ctx.redirect(await provider.interactionResult(ctx.req, ctx.res, result, {mergeWithLastSubmission: true}));
  }
  if (ctx.method === 'GET') return sendPage(ctx, 200, signInForm(ctx.url, '', null));
  if (ctx.method !== 'POST') return sendPage(ctx, 405, stalePage());
  const form = await formBody(ctx);
  const login = (form.get('login') || '').trim();
  const password = form.get('password') || '';
  let problem = null;
  if (!login) problem = 'Enter your email address.';
  else if (!accounts[login]) problem = `There is no account for ${login}. Check the address and try again.`;
  else if (!password) problem = 'Enter your password.';
  if (problem) {
    console.log('LOGIN_REFUSED');
    return sendPage(ctx, 200, signInForm(ctx.url, login, problem));
  }
  ctx.status = 303;
  return ctx.redirect(await provider.interactionResult(ctx.req, ctx.res, {login: {accountId: login}},
                                                       {mergeWithLastSubmission: false}));
});

provider.listen(port, '127.0.0.1');
console.log(`READY ${issuer}`);
