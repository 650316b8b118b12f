import { useEffect, useState } from 'preact/hooks';
import * as api from '../lib/api';
import { navigate } from '../router';
import { subjectName } from '../session';
import { useSession } from '../app';

const FIELDS: Record<string, string> = { question: '题目', option: '选项', explanation: '解析' };

export function SearchPage() {
  const session = useSession();
  const [text, setText] = useState('');
  const [hits, setHits] = useState<api.SearchHit[] | null>(null);
  const [error, setError] = useState('');

  // Searched as the learner types, a moment after the last key.
  useEffect(() => {
    const q = text.trim();
    if (q === '') {
      setHits(null);
      return;
    }
    let live = true;
    const timer = window.setTimeout(() => {
      api.search(q).then(
        (found) => live && (setHits(found), setError('')),
        (e: Error) => live && setError(e.message),
      );
    }, 300);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [text]);

  const open = (hit: api.SearchHit) => {
    session.saveDrill({ subject: hit.subject, mode: 'search', title: '搜索结果', indexes: [hit.index], position: 0 });
    navigate('/drill');
  };

  return (
    <>
      <h1 class="page-title">搜索题目</h1>
      <div class="field">
        <label for="search">题目、选项或解析里的词</label>
        <input id="search" type="search" value={text} placeholder="例如：安全带" onInput={(e) => setText((e.target as HTMLInputElement).value)} />
      </div>
      {error && <p class="error" role="alert">{error}</p>}
      {hits && <p class="muted" role="status">找到 {hits.length} 题</p>}
      <ul class="list">
        {(hits ?? []).map((hit) => (
          <li key={`${hit.subject}-${hit.index}`}>
            <button type="button" class="row column" onClick={() => open(hit)}>
              <span class="muted">{subjectName(hit.subject)} · 题号 {hit.index} · {FIELDS[hit.field] ?? hit.field}</span>
              <span>{hit.snippet}</span>
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}
