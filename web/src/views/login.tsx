import { useState } from 'preact/hooks';
import * as api from '../lib/api';
import { navigate } from '../router';

type Submit = (event: Event) => void;

function Field(props: { id: string; label: string; type?: string; value: string; onInput: (v: string) => void; autocomplete?: string }) {
  return (
    <div class="field">
      <label for={props.id}>{props.label}</label>
      <input id={props.id} name={props.id} type={props.type ?? 'text'} value={props.value} autocomplete={props.autocomplete}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)} required />
    </div>
  );
}

export function LoginPage({ onLoggedIn }: { onLoggedIn: (me: api.Me) => void }) {
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit: Submit = async (event) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      const me = await api.login(user.trim(), password);
      navigate('/', true);
      onLoggedIn(me);
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <main class="page narrow">
      <h1 class="title"><img src="/icon.svg" alt="" width={48} height={48} />Kestrova 学习中心</h1>
      <form onSubmit={submit} class="card">
        <h2>登录</h2>
        <Field id="user" label="用户名" value={user} onInput={setUser} autocomplete="username" />
        <Field id="password" label="密码" type="password" value={password} onInput={setPassword} autocomplete="current-password" />
        {error && <p class="error" role="alert">{error}</p>}
        <button type="submit" class="primary" disabled={busy}>{busy ? '正在登录…' : '登录'}</button>
      </form>
      <p class="center">还没有账号？<a href="/register" onClick={(e) => { e.preventDefault(); navigate('/register'); }}>注册</a></p>
    </main>
  );
}

export function RegisterPage({ onLoggedIn }: { onLoggedIn: (me: api.Me) => void }) {
  const [details, setDetails] = useState({ user: '', password: '', again: '', question: '', answer: '', fullName: '' });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const set = (name: keyof typeof details) => (value: string) => setDetails({ ...details, [name]: value });
  const submit: Submit = async (event) => {
    event.preventDefault();
    setError('');
    if (details.password !== details.again) {
      setError('两次输入的密码不一致。');
      return;
    }
    setBusy(true);
    try {
      const { again: _again, ...form } = details;
      await api.register({ ...form, user: form.user.trim() });
      const me = await api.login(form.user.trim(), form.password);
      navigate('/', true);
      onLoggedIn(me);
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <main class="page narrow">
      <h1 class="title"><img src="/icon.svg" alt="" width={48} height={48} />Kestrova 学习中心</h1>
      <form onSubmit={submit} class="card">
        <h2>注册新用户</h2>
        <Field id="user" label="用户名" value={details.user} onInput={set('user')} autocomplete="username" />
        <Field id="password" label="密码（至少 6 位）" type="password" value={details.password} onInput={set('password')} autocomplete="new-password" />
        <Field id="again" label="确认密码" type="password" value={details.again} onInput={set('again')} autocomplete="new-password" />
        <Field id="question" label="密码提示问题" value={details.question} onInput={set('question')} />
        <Field id="answer" label="提示问题答案" value={details.answer} onInput={set('answer')} />
        <Field id="fullName" label="真实姓名" value={details.fullName} onInput={set('fullName')} autocomplete="name" />
        {error && <p class="error" role="alert">{error}</p>}
        <button type="submit" class="primary" disabled={busy}>{busy ? '正在注册…' : '注册'}</button>
      </form>
      <p class="center">已有账号？<a href="/login" onClick={(e) => { e.preventDefault(); navigate('/login'); }}>登录</a></p>
    </main>
  );
}
