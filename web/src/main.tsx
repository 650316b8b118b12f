import { render } from 'preact';
import { App } from './app';
import { registerAfterLoad } from './start';
import './styles.css';

render(<App />, document.getElementById('app')!);

registerAfterLoad(5000);
