import { mountPage } from '../../shared/app/mountPage.jsx';
import { Workbench } from './Workbench.jsx';

mountPage(<Workbench />);
